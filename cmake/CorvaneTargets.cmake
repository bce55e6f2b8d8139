# How every Corvane target is built.

# corvane_options(<target>): the warnings, and with CORVANE_SANITIZE the sanitizers, for one
# target. The sanitizers' link option travels to whatever links the target.
function(corvane_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CORVANE_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# corvane_layer(<folder> [SOURCES <file>...] [DEPENDS <target>...]): the folder src/<folder>
# as the static library corvane_<folder>, linking the layers below it that it names.
#
# Headers are included as "<folder>/Name.h". Each library puts only its own folder on the
# include path (through a link in the build tree), so a file that includes a folder its
# target does not link, an upward include for instance, fails to build.
function(corvane_layer folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(target corvane_${folder})
  add_library(${target} STATIC ${ARG_SOURCES})
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  corvane_options(${target})
endfunction()
