#include "model/app_state.hpp"

namespace vorna::model {

AppState fresh_state() {
  // Every member's initialiser already gives the fresh value, default_route included.
  return AppState{};
}

}  // namespace vorna::model
