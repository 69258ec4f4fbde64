# The library folders of merrow/ and app/: each folder is one library target
# that declares with target_link_libraries what it uses. ondel_layer() names
# a target's folder; ondel_layer_checks(), called once every target exists,
# gives each of them an include check (scripts/check_layers.py) that runs
# before the target compiles: a file that includes a header of a folder its
# library does not link (directly or through what that links) fails the
# build, and so does a quoted include that is not a path from the repository
# root.
#
# ondel_layer_crossing() records the one place where a lower folder reaches a
# higher one (README, Layout): the file, the header it may include, and the
# library it then needs at link time (linked where the file is compiled).
# That link is not a use: the check still refuses every other header of the
# higher folder.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(ondel_layer target folder)
  set_property(TARGET ${target} PROPERTY ONDEL_LAYER_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY ONDEL_LAYER_TARGETS ${target})
endfunction()

# A further library of a folder whose include check is that of the folder's
# library (ondel_layer): the libraries that link it use the folder.
function(ondel_layer_member target folder)
  set_property(TARGET ${target} PROPERTY ONDEL_LAYER_FOLDER ${folder})
endfunction()

function(ondel_layer_crossing target file header library)
  set_property(TARGET ${target} APPEND PROPERTY ONDEL_LAYER_CROSSINGS "${file}:${header}")
  set_property(TARGET ${target} APPEND PROPERTY ONDEL_LAYER_CROSSING_LINKS ${library})
  get_target_property(sources ${target} SOURCES)
  get_filename_component(name ${file} NAME)
  if(name IN_LIST sources)
    target_link_libraries(${target} INTERFACE ${library})
  endif()
endfunction()

# The folders of the library targets that target links, directly or not;
# the links of a crossing are left out.
function(_ondel_layer_uses target out)
  set(seen)
  set(queue ${target})
  set(folders)
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(crossing ${current} ONDEL_LAYER_CROSSING_LINKS)
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      if(NOT TARGET ${link} OR (crossing AND link IN_LIST crossing))
        continue()
      endif()
      list(APPEND queue ${link})
      get_target_property(folder ${link} ONDEL_LAYER_FOLDER)
      if(folder AND NOT link STREQUAL target)
        list(APPEND folders ${folder})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

function(ondel_layer_checks)
  get_property(targets GLOBAL PROPERTY ONDEL_LAYER_TARGETS)
  set(all_folders)
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} ONDEL_LAYER_FOLDER)
    list(APPEND all_folders ${folder})
  endforeach()
  set(script ${PROJECT_SOURCE_DIR}/scripts/check_layers.py)
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} ONDEL_LAYER_FOLDER)
    _ondel_layer_uses(${target} uses)
    get_target_property(crossings ${target} ONDEL_LAYER_CROSSINGS)
    if(NOT crossings)
      set(crossings)
    endif()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    set(stamp ${CMAKE_BINARY_DIR}/layercheck/${target}.ok)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/layercheck
      COMMAND ${Python3_EXECUTABLE} ${script} --root ${PROJECT_SOURCE_DIR} --folder ${folder}
              --layers ${all_folders} --uses ${uses} --crossing ${crossings} --stamp ${stamp}
      DEPENDS ${script} ${files}
      COMMENT "Checking the includes of ${folder}"
      VERBATIM)
    add_custom_target(${target}_layercheck DEPENDS ${stamp})
    add_dependencies(${target} ${target}_layercheck)
  endforeach()
endfunction()
