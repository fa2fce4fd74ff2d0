# Writes the service worker OUT from the template IN, its cache named after
# the SHA-256 of the build's files (FILES, separated by |), so that any
# change to them makes a new worker.
string(REPLACE "|" ";" files "${FILES}")
set(joined "")
foreach(file IN LISTS files)
  file(SHA256 ${file} hash)
  string(APPEND joined ${hash})
endforeach()
string(SHA256 version "${joined}")
string(SUBSTRING ${version} 0 16 ORB_WEB_VERSION)
configure_file(${IN} ${OUT} @ONLY)
