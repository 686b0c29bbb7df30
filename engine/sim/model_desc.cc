/*
 * Releases the dialog parameter arrays that a model description's blocks own.
 */
#include "engine/sim/model_desc.h"

namespace sfsim {

ModelDesc::~ModelDesc() {
  for (BlockDesc& block : blocks) {
    for (mxArray* param : block.params) {
      if (param != nullptr) mxDestroyArray(param);
    }
  }
}

}  // namespace sfsim
