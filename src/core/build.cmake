# Build-time defaults of the service configuration. The file "service.json"
# in the application-support folder overrides each of them on one machine;
# a build for other installations sets them with -D on the cmake line.
#   VYL_BACKEND_URL        base address of the service backend; empty: the
#                          online services stay off until a file names one
#   VYL_BACKEND_TOKEN      application token sent as "X-App-Token"
#   VYL_SYNC_ACCOUNT_TAG   9 ASCII characters before the line identity (account key)
#   VYL_SYNC_ENC_TAG       9 ASCII characters before the line identity (encryption key)
#   VYL_SYNC_LEGACY_TAG    8 ASCII characters before the older identity (encryption key)
#   VYL_PAIR_TAG           13 ASCII characters, the scrypt salt of a pairing code's payload key
#   VYL_PAIR_LOOKUP_TAG    ASCII characters, the scrypt salt of the one-way value the
#                          backend stores the payload under (must differ from VYL_PAIR_TAG)
#   VYL_CHAT_INFO          11 ASCII characters, the key-derivation info of the support chat
#                          (the supporter's side uses the same text)
# Installations that are to share synchronised profiles or pair need the same tags.
set(VYL_BACKEND_URL "" CACHE STRING "Base address of the service backend")
set(VYL_BACKEND_TOKEN "897c21e0a5b3a6bd14e115c5ef1c595d4624e0d799041aba" CACHE STRING "Application token of the service backend")
set(VYL_SYNC_ACCOUNT_TAG "vyl-acct:" CACHE STRING "Account tag of profile synchronisation")
set(VYL_SYNC_ENC_TAG "vyl-seal:" CACHE STRING "Encryption tag of profile synchronisation")
set(VYL_SYNC_LEGACY_TAG "vylseal:" CACHE STRING "Encryption tag of the older account variant")
set(VYL_PAIR_TAG "vyl-pair-key:" CACHE STRING "Key tag of pairing by code")
set(VYL_PAIR_LOOKUP_TAG "vyl-pair-id:" CACHE STRING "Lookup tag of pairing by code")
set(VYL_CHAT_INFO "vyl-chat-v1" CACHE STRING "Key-derivation info text of the support chat")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/config/service_config.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  VYL_BACKEND_URL="${VYL_BACKEND_URL}"
  VYL_BACKEND_TOKEN="${VYL_BACKEND_TOKEN}"
  VYL_SYNC_ACCOUNT_TAG="${VYL_SYNC_ACCOUNT_TAG}"
  VYL_SYNC_ENC_TAG="${VYL_SYNC_ENC_TAG}"
  VYL_SYNC_LEGACY_TAG="${VYL_SYNC_LEGACY_TAG}"
  VYL_PAIR_TAG="${VYL_PAIR_TAG}"
  VYL_PAIR_LOOKUP_TAG="${VYL_PAIR_LOOKUP_TAG}"
  VYL_CHAT_INFO="${VYL_CHAT_INFO}")
