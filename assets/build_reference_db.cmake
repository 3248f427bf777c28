# Builds the reference database: a fresh file with every schema script applied in order.
get_filename_component(out_dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
set(tmp "${OUT}.building")
file(REMOVE "${tmp}")
foreach(sql IN LISTS SQL_FILES)
  execute_process(COMMAND "${SQLITE3}" -bail "${tmp}" ".read ${sql}"
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE "${tmp}")
    message(FATAL_ERROR "schema script ${sql} failed: ${err}")
  endif()
endforeach()
file(RENAME "${tmp}" "${OUT}")
