# Runs vyl-shots for one offscreen scene into a fresh folder and checks that
# its pictures are there and not empty (SHOTS: the tool, OUT: the folder).
# The folder gets a name of its own for each run: two test runs of one build
# side by side would otherwise remove each other's pictures.
string(RANDOM LENGTH 10 run)
set(OUT "${OUT}-${run}")
execute_process(COMMAND "${SHOTS}" --scene "^settings-licences$" "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vyl-shots ended with ${rc}")
endif()
foreach(variant 1280x720-tv 1280x720-desktop 1920x1080-tv 1920x1080-desktop)
  set(png "${OUT}/settings-licences-${variant}.png")
  if(NOT EXISTS "${png}")
    message(FATAL_ERROR "no picture ${png}")
  endif()
  file(SIZE "${png}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "empty picture ${png}")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
