# Reads the extension ID settings as configuring does, so that a packaging
# stops on a bad ID before it builds anything.
#   cmake -DKORVEL_EXTENSION_IDS=... -DKORVEL_FIREFOX_ID=... -DKORVEL_FIREFOX_IDS=... -P this-file
include(${CMAKE_CURRENT_LIST_DIR}/ExtensionIds.cmake)
korvel_served_extension_ids()
