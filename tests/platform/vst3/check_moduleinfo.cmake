# Checks the moduleinfo.json the tool wrote for the fake module.
file(READ ${JSON} text)
foreach(part
    "\"Name\": \"vst3_fake_module\""
    "\"Version\": \"0.3.1\""
    "\"CID\": \"FA47B93AFD8D5747BBB63ED7DEF92FF6\""
    "\"Category\": \"Audio Module Class\""
    "\"Sub Categories\": [\"Fx\", \"Distortion\"]"
    "\"SDKVersion\": \"VST 3.8.0\"")
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "moduleinfo.json lacks ${part}:\n${text}")
  endif()
endforeach()
