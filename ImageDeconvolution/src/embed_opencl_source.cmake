# Writes OUTPUT, a C++ file defining kTvl2OpenClSource: the text of the files
# in INPUTS (a ;-list), one after the other, as the OpenCL program's source.
set(text "")
foreach(input IN LISTS INPUTS)
  file(READ "${input}" content)
  string(APPEND text "${content}\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from tvl2_element_ops.h and tvl2_kernels.cl by embed_opencl_source.cmake.\n"
  "extern const char kTvl2OpenClSource[];\n"
  "const char kTvl2OpenClSource[] = R\"zentavo_opencl(${text})zentavo_opencl\";\n")
# Unchanged text keeps the file's time, so nothing rebuilds for it.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
