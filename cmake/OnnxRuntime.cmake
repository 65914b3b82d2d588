# ONNX Runtime is opened at run time by name (openBundledLibrary); the build copies the library into the
# lib folder beside our binaries. Target: ombrel::onnxruntime, which gives the name and dlopen.
set(ONNXRUNTIME_SONAME "libonnxruntime.so.1.21.0")
set(ONNXRUNTIME_SOURCE "${OMBREL_DEPS_DIR}/onnxruntime/bin/napi-v3/linux/x64/${ONNXRUNTIME_SONAME}")
if(NOT EXISTS "${ONNXRUNTIME_SOURCE}")
  message(FATAL_ERROR "ONNX Runtime missing at ${ONNXRUNTIME_SOURCE}: run scripts/setup")
endif()
file(COPY "${ONNXRUNTIME_SOURCE}" DESTINATION "${OMBREL_LIB_DIR}")

add_library(onnxruntime_loader INTERFACE)
target_compile_definitions(onnxruntime_loader INTERFACE OMBREL_ONNXRUNTIME_NAME="${ONNXRUNTIME_SONAME}")
target_link_libraries(onnxruntime_loader INTERFACE core_base ${CMAKE_DL_LIBS})
add_library(ombrel::onnxruntime ALIAS onnxruntime_loader)
