// Linked whole into the tests: the background at twice the scale is in the
// executable, and no module is loaded.
#include "pictures.hpp"

namespace tarmuno::ui::pictures {

namespace {

[[maybe_unused]] const bool linked = (linkBackground2x(&loaded2x), true);

}  // namespace
}  // namespace tarmuno::ui::pictures
