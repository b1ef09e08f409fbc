// An element the container tests hold in boost::intrusive_ptr: it counts
// the references to it, so a test sees which slots still hold it.
#pragma once

#include <boost/intrusive_ptr.hpp>

namespace ozm_test {

struct Counted {
  int refs = 0;
};
inline void intrusive_ptr_add_ref(Counted* c) { ++c->refs; }
inline void intrusive_ptr_release(Counted* c) { --c->refs; }
using Ref = boost::intrusive_ptr<Counted>;

}  // namespace ozm_test
