# SPDX-License-Identifier: MIT
# The persona's spoken lines: a host tool built from the lines header and the clip-key function
# lists them; espeak-ng and sox speak them into audio/onboarding/ (no clips without espeak-ng).
add_executable(velsa_persona_manifest
  ${CMAKE_SOURCE_DIR}/tools/voice/persona_manifest.cpp
  ${CMAKE_SOURCE_DIR}/src/utils/text/spoken_clip_key.cpp)
target_include_directories(velsa_persona_manifest PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velsa_persona_manifest PRIVATE Qt6::Core)
target_compile_options(velsa_persona_manifest PRIVATE -Wall -Wextra)
set(VELSA_PERSONA_STAMP ${CMAKE_BINARY_DIR}/persona_clips.stamp)
add_custom_command(
  OUTPUT ${VELSA_PERSONA_STAMP}
  COMMAND ${VELSA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/voice/build_persona_clips.py
          $<TARGET_FILE:velsa_persona_manifest> ${VELSA_ASSETS_BUILD_DIR} ${VELSA_PERSONA_STAMP}
  DEPENDS velsa_persona_manifest ${CMAKE_SOURCE_DIR}/tools/voice/build_persona_clips.py
          ${CMAKE_SOURCE_DIR}/src/onboarding/persona/persona_lines.h
  COMMENT "Speaking the persona lines"
  VERBATIM)
list(APPEND VELSA_MODEL_ASSETS ${VELSA_PERSONA_STAMP})
