// Must not build: a file of the drive client sees no header of the batch, which is a layer above
// it (vantorel_layer_headers in src/CMakeLists.txt). The Layers.DriveSeesNoBatch test tries.
#include "batch/batch.h"
