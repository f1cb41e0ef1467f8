# Copies SRC to DST unless DST exists: the user's own conf.ini is never overwritten.
if(EXISTS "${SRC}" AND NOT EXISTS "${DST}")
    file(COPY_FILE "${SRC}" "${DST}")
endif()
