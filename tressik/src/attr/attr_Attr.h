// Observable values: an attribute holds a value, pushes every new value to
// the attributes that follow it and lets a follower pull the current value
// from the head of its chain. A follower has at most one source; a source
// has any number of followers. Not synchronised: attributes belong to the
// thread that runs the menus (the frame's main thread).
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace attr {

class BaseAttr;
template <class T>
class Attr;

// One link, held by both ends: by the follower as its `connection` and by
// the source in its `dependants`. Undoing a link clears both pointers, so a
// walk over a copy of a source's links skips followers that left (or were
// destroyed) while the walk ran.
struct Connector {
  BaseAttr* source = nullptr;
  BaseAttr* dependant = nullptr;
};

class BaseAttr {
 public:
  BaseAttr() = default;
  BaseAttr(const BaseAttr&) = delete;
  BaseAttr& operator=(const BaseAttr&) = delete;
  // A move takes over the callback and both kinds of links, and re-points
  // the links at the new place, so followers and sources keep working with
  // the moved attribute.
  BaseAttr(BaseAttr&& other) noexcept;
  BaseAttr& operator=(BaseAttr&& other) noexcept;
  // Followers lose their source and keep their last value; the attribute
  // leaves its own source's followers.
  virtual ~BaseAttr();

  // Whether the attribute follows a source.
  bool isConnected() const { return connection != nullptr; }
  // Leaves the source it follows, if any; its value stays.
  void disconnect();
  // Runs the change callback of every follower once, in the order they
  // were connected; no value changes hands (signals carry none).
  void signalDependants();

  // The link to the source; empty when the attribute follows nothing.
  std::shared_ptr<Connector> connection;
  // One link per follower, in the order they were connected.
  std::vector<std::shared_ptr<Connector>> dependants;
  // Runs after every new value, once the followers have it.
  std::function<void()> onChange;

 protected:
  void notifyChange() {
    if (onChange) onChange();
  }

 private:
  // Links are made only between attributes of one value type (through
  // connect), which is what lets a source hand its value to a follower.
  static void link(BaseAttr& source, BaseAttr& dependant);
  template <class T>
  friend void connect(Attr<T>& source, Attr<T>& dependant);
  friend void connectSignal(BaseAttr& source, BaseAttr& dependant);

  void unlinkAll();
  void takeOver(BaseAttr& other);
};

template <class T>
class Attr : public BaseAttr {
 public:
  Attr() : value() {}
  explicit Attr(T initial) : value(std::move(initial)) {}
  Attr(Attr&& other) noexcept
      : BaseAttr(std::move(other)), value(std::move(other.value)), onGet(std::move(other.onGet)) {}
  Attr& operator=(Attr&& other) noexcept {
    BaseAttr::operator=(std::move(other));
    value = std::move(other.value);
    onGet = std::move(other.onGet);
    return *this;
  }
  ~Attr() override = default;

  // Stores the value, hands it to every follower (through the follower's
  // own setValue, so a follower of a derived kind reacts in its own way),
  // then runs onChange.
  virtual void setValue(T v) {
    value = std::move(v);
    updateDependants();
    notifyChange();
  }

  virtual void updateDependants() {
    if (dependants.empty()) return;
    // A follower's reaction may connect or disconnect attributes, which
    // changes the list under the walk: walk a copy and skip dead links.
    const std::vector<std::shared_ptr<Connector>> links = dependants;
    for (const std::shared_ptr<Connector>& each : links) {
      if (each->source != this || each->dependant == nullptr) continue;
      static_cast<Attr<T>*>(each->dependant)->setValue(value);
    }
  }

  // Runs onGet, then pulls the value from the source (up its chain) when
  // there is one; the pulled value is kept.
  virtual T getValue() {
    if (onGet) onGet();
    if (connection != nullptr && connection->source != nullptr)
      value = static_cast<Attr<T>*>(connection->source)->getValue();
    return value;
  }

  T value;
  // Runs at the start of every getValue, before the value is read: a hook
  // that may compute the value.
  std::function<void()> onGet;
};

// Makes `dependant` follow `source`, leaving any source it followed before.
// The dependant's value is not touched: it changes with the source's next
// setValue or is pulled by its own next getValue.
template <class T>
void connect(Attr<T>& source, Attr<T>& dependant) {
  BaseAttr::link(source, dependant);
}

// Makes `dependant` follow `source` as a signal: no value is ever handed
// over (the two may hold values of different types or none), only
// signalDependants reaches the follower.
void connectSignal(BaseAttr& source, BaseAttr& dependant);

}  // namespace attr
