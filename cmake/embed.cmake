# orb_embed(OUT_VAR name file [name file ...]) turns each file (relative to the
# source folder, or absolute, as a file the build makes) into a C++
# source defining `extern const unsigned char orb_asset_<name>[]` and
# `extern const std::size_t orb_asset_<name>_size`, and appends the
# generated sources to OUT_VAR.
function(orb_embed out_var)
  set(args ${ARGN})
  set(sources)
  while(args)
    list(POP_FRONT args name file)
    set(input ${file})
    if(NOT IS_ABSOLUTE ${input})
      set(input ${CMAKE_SOURCE_DIR}/${file})
    endif()
    set(output ${CMAKE_BINARY_DIR}/assets/${name}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name}
              -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
      DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
      COMMENT "Embedding ${file}")
    list(APPEND sources ${output})
  endwhile()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
