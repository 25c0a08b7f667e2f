# The guide's check must catch a table that drifted from the blocks: a copy
# of docs/parameters.md with one default changed and one row dropped must be
# refused, naming both rows.
file(READ ${GUIDE} _text)
string(REPLACE "| `Gravity` | number | 0 to 250 | 33.1 |" "| `Gravity` | number | 0 to 250 | 9.8 |" _changed "${_text}")
string(REGEX REPLACE "\\| `partKiller` [^\n]*\n" "" _changed "${_changed}")
if(_changed STREQUAL _text)
  message(FATAL_ERROR "the guide has no Gravity or partKiller row to change")
endif()
file(WRITE ${WORK}/parameters.md "${_changed}")
execute_process(COMMAND ${TOOL} --notes ${NOTES} --check ${WORK}/parameters.md
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
file(REMOVE ${WORK}/parameters.md)
if(_rc EQUAL 0)
  message(FATAL_ERROR "a stale guide passed the check:\n${_out}")
endif()
foreach(_row "`Gravity` | number | 0 to 250 | 9.8" "`partKiller`")
  string(FIND "${_err}" "${_row}" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "the check did not name the row ${_row}:\n${_err}")
  endif()
endforeach()
