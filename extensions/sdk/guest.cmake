# Building plug-in guests: clang-14 for wasm32-wasi beside the host's own toolchain.
find_program(RVH_CLANGXX_WASM clang++-14)
if(NOT RVH_CLANGXX_WASM)
  message(FATAL_ERROR "clang++-14 is missing: plug-in guests need clang-14 and lld-14 for wasm32-wasi")
endif()
if(NOT EXISTS /usr/include/wasm32-wasi/stdlib.h OR NOT EXISTS /usr/lib/wasm32-wasi/libc.a)
  message(FATAL_ERROR "wasi-libc is missing: plug-in guests need the wasi-libc package")
endif()
if(NOT EXISTS /usr/lib/wasm32-wasi/libc++.a OR NOT EXISTS /usr/lib/wasm32-wasi/libc++abi.a)
  message(FATAL_ERROR "libc++ for wasm32 is missing: plug-in guests need libc++-14-dev-wasm32 and libc++abi-14-dev-wasm32")
endif()
find_program(RVH_WAT2WASM wat2wasm REQUIRED)
find_program(RVH_XXD xxd REQUIRED)
set(RVH_GUEST_SDK ${CMAKE_CURRENT_LIST_DIR})

# rvh_guest(name source out_var): builds <name>.wasm from one C++ source with the SDK header.
function(rvh_guest name src out_var)
  set(wasm ${CMAKE_CURRENT_BINARY_DIR}/${name}.wasm)
  add_custom_command(OUTPUT ${wasm}
    COMMAND ${RVH_CLANGXX_WASM} --target=wasm32-wasi -std=c++20 -Oz -fno-exceptions -mexec-model=reactor
            -Wl,--strip-all -I${RVH_GUEST_SDK} ${src} -o ${wasm}
    DEPENDS ${src} ${RVH_GUEST_SDK}/rvh_guest.hpp VERBATIM)
  set(${out_var} ${wasm} PARENT_SCOPE)
endfunction()

# rvh_embed_wasm(wasm out_var): a header with the module's bytes, named after its file.
function(rvh_embed_wasm wasm out_var)
  get_filename_component(dir ${wasm} DIRECTORY)
  get_filename_component(file ${wasm} NAME)
  set(header ${wasm}.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${RVH_XXD} -i ${file} ${header}
    # Internal linkage, so that several files may include one module.
    COMMAND sed -i "s/^unsigned/static const unsigned/" ${header}
    WORKING_DIRECTORY ${dir} DEPENDS ${wasm} VERBATIM)
  set(${out_var} ${header} PARENT_SCOPE)
endfunction()
