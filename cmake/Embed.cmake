# vs_embed(target file symbol): compiles the bytes of `file` into `target` as
#   extern const unsigned char symbol[]; extern const unsigned long symbol_size;
function(vs_embed target file symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE ${out}.tmp
    "// Generated from ${symbol}: do not edit.\n"
    "extern const unsigned char ${symbol}[] = {${bytes}};\n"
    "extern const unsigned long ${symbol}_size = ${size};\n")
  configure_file(${out}.tmp ${out} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  target_sources(${target} PRIVATE ${out})
endfunction()
