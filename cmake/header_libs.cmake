# Header-only libraries from Debian. They hold no machine code, so the Windows build uses the same
# headers, seen through a folder of their own: the rest of /usr/include stays out of its way.
function(tq_header_lib target package header_dir)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(${package} REQUIRED)
    return()
  endif()
  if(NOT EXISTS /usr/include/${header_dir})
    message(FATAL_ERROR "/usr/include/${header_dir} is missing: scripts/setup-deps.sh installs it")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/header-libs)
  file(COPY /usr/include/${header_dir} DESTINATION ${dir})
  add_library(tq_${package}_headers INTERFACE)
  target_include_directories(tq_${package}_headers SYSTEM INTERFACE ${dir})
  add_library(${target} ALIAS tq_${package}_headers)
endfunction()

tq_header_lib(nlohmann_json::nlohmann_json nlohmann_json nlohmann)
tq_header_lib(CLI11::CLI11 CLI11 CLI)
