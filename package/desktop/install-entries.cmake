# Run by `cmake --install`: lays the program group's desktop entries for the programs that were
# installed, each pointing into the program folder (the install prefix). They go to
# KV_APPLICATIONS_DIR when it is set, else to the installing user's applications folder.
cmake_policy(VERSION 3.25)
set(folder "${CMAKE_INSTALL_PREFIX}")
cmake_path(ABSOLUTE_PATH folder NORMALIZE)
string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")

set(applications "${KV_APPLICATIONS_DIR}")
if(NOT applications)
  if("$ENV{XDG_DATA_HOME}" MATCHES "^/")
    set(applications "$ENV{XDG_DATA_HOME}/applications")
  else()
    set(applications "$ENV{HOME}/.local/share/applications")
  endif()
endif()

# The program folder as the Exec line quotes it (the desktop entry rules, as the Recorder's
# autostart entry writes them): in double quotes, with ", `, $ and \ escaped and % doubled;
# then the whole value is a string, whose backslashes are doubled again. Path is a string.
set(exec_folder "${folder}")
foreach(special "\\" "\"" "`" "$")
  string(REPLACE "${special}" "\\${special}" exec_folder "${exec_folder}")
endforeach()
string(REPLACE "%" "%%" exec_folder "${exec_folder}")
string(REPLACE "\\" "\\\\" exec_folder "${exec_folder}")
string(REPLACE "\\" "\\\\" path_folder "${folder}")

file(GLOB entries "${KV_DESKTOP_SOURCES}/kv7000-*.desktop")
file(GLOB installed LIST_DIRECTORIES false RELATIVE "$ENV{DESTDIR}${folder}" "$ENV{DESTDIR}${folder}/*")
string(TOLOWER "${installed}" installed)
foreach(entry ${entries})
  get_filename_component(name "${entry}" NAME)
  string(REGEX REPLACE "^kv7000-(.*)\\.desktop$" "\\1" program "${name}")
  if(program IN_LIST installed)
    set(KV_PROGRAM_FOLDER "${path_folder}")
    set(KV_PROGRAM_EXEC_FOLDER "${exec_folder}")
    message(STATUS "Installing: $ENV{DESTDIR}${applications}/${name}")
    configure_file("${entry}" "$ENV{DESTDIR}${applications}/${name}" @ONLY)
  endif()
endforeach()
