// Must not build: the text checks are a library below the drive client and see none of its
// headers (vantorel_layer_headers in src/CMakeLists.txt). The test Layers.TextSeesNoDrive tries.
#include "drive/drive.h"
