# Run by cpack once a package's files are staged, for every package: the
# directories it made are 0755, as the files' own modes (0644, 0755 for the
# executable) are, whatever the builder's umask, so that one commit gives the
# same bytes and an installed directory is readable by every user.
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not set the modes of ${CPACK_TEMPORARY_DIRECTORY}")
endif()
