// SPDX-License-Identifier: MIT
// ONNX Runtime's C++ API with its library opened on first use, not at start: no program links
// libonnxruntime.so.1, and `ortEnvironment()` opens it (through the programs' RUNPATH) before the
// first call. Include this, never <onnxruntime_cxx_api.h> directly: every unit must agree on
// ORT_API_MANUAL_INIT.
#pragma once

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT
