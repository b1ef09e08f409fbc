#include "attr_Attr.h"

#include <algorithm>

namespace attr {

namespace {

// Takes the link out of its source's list and clears both of its ends.
void undo(const std::shared_ptr<Connector>& connector) {
  if (connector->source != nullptr) {
    std::vector<std::shared_ptr<Connector>>& list = connector->source->dependants;
    list.erase(std::remove(list.begin(), list.end(), connector), list.end());
  }
  connector->source = nullptr;
  connector->dependant = nullptr;
}

}  // namespace

BaseAttr::BaseAttr(BaseAttr&& other) noexcept { takeOver(other); }

BaseAttr& BaseAttr::operator=(BaseAttr&& other) noexcept {
  if (this != &other) {
    unlinkAll();
    takeOver(other);
  }
  return *this;
}

BaseAttr::~BaseAttr() { unlinkAll(); }

void BaseAttr::link(BaseAttr& source, BaseAttr& dependant) {
  if (dependant.connection != nullptr) {
    // Keeps the old link alive until it is fully undone.
    const std::shared_ptr<Connector> old = dependant.connection;
    undo(old);
    dependant.connection.reset();
  }
  auto connector = std::make_shared<Connector>();
  connector->source = &source;
  connector->dependant = &dependant;
  dependant.connection = connector;
  source.dependants.push_back(connector);
}

void connectSignal(BaseAttr& source, BaseAttr& dependant) { BaseAttr::link(source, dependant); }

void BaseAttr::disconnect() {
  if (connection == nullptr) return;
  const std::shared_ptr<Connector> own = connection;
  undo(own);
  connection.reset();
}

void BaseAttr::signalDependants() {
  // A callback may connect or disconnect followers: walk a copy and skip
  // links undone meanwhile.
  const std::vector<std::shared_ptr<Connector>> links = dependants;
  for (const std::shared_ptr<Connector>& each : links) {
    if (each->source != this || each->dependant == nullptr) continue;
    if (each->dependant->onChange) each->dependant->onChange();
  }
}

void BaseAttr::unlinkAll() {
  // Swapped out first: a follower's reset cannot reach this list again.
  std::vector<std::shared_ptr<Connector>> followers;
  followers.swap(dependants);
  for (const std::shared_ptr<Connector>& each : followers) {
    BaseAttr* follower = each->dependant;
    each->source = nullptr;
    each->dependant = nullptr;
    if (follower != nullptr && follower->connection == each) follower->connection.reset();
  }
  if (connection != nullptr) {
    const std::shared_ptr<Connector> own = connection;
    undo(own);
    connection.reset();
  }
}

void BaseAttr::takeOver(BaseAttr& other) {
  onChange = std::move(other.onChange);
  other.onChange = nullptr;
  connection = std::move(other.connection);
  other.connection.reset();
  dependants = std::move(other.dependants);
  other.dependants.clear();
  if (connection != nullptr) connection->dependant = this;
  for (const std::shared_ptr<Connector>& each : dependants) each->source = this;
}

}  // namespace attr
