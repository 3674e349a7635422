# installation.json beside the programs: the values an installer or packager sets and a user rarely
# changes, read by Nortavex::Settings and the plug-ins. The build writes the one file with every
# value it knows; a packager changes them with -D<variable>=... . Empty values are left out, so the
# programs' own fallbacks hold for them.

set(ZANDOR_INSTALL_COM_PASSWORD "mopvex" CACHE STRING
    "installation.json defaultComPassword: the shipped default connection password")
set(ZANDOR_INSTALL_ORGANIZATION_DOMAIN "nortavex.com" CACHE STRING "installation.json organizationDomain")
set(ZANDOR_INSTALL_IR_CODE_DATABASE_HOST "" CACHE STRING
    "installation.json irCodeDatabaseHost: host[:port] of the IR code database service")
set(ZANDOR_INSTALL_TWILIO_API_HOST "https://api.twilio.com" CACHE STRING "installation.json twilioApiHost")
set(ZANDOR_INSTALL_TWILIO_HOME_PAGE "https://www.twilio.com" CACHE STRING "installation.json twilioHomePage")
set(ZANDOR_INSTALL_PHONEGATE_CALL_SCRIPT_HOST "" CACHE STRING
    "installation.json phonegateCallScriptHost: https://host[:port] of the call-script page")
set(ZANDOR_INSTALL_NEST_AUTHORIZATION_HOST "https://home.nest.com" CACHE STRING
    "installation.json nestAuthorizationHost")
set(ZANDOR_INSTALL_NEST_TOKEN_HOST "https://api.home.nest.com" CACHE STRING "installation.json nestTokenHost")
set(ZANDOR_INSTALL_NEST_API_HOST "https://developer-api.nest.com" CACHE STRING "installation.json nestApiHost")
set(ZANDOR_INSTALL_NEST_CLIENT_ID "3c7b92ad-6e5f-4b18-8d2e-07c4b9f6a2d8" CACHE STRING
    "installation.json nestClientId: the OAuth client id of the Nest plug-in")
set(ZANDOR_INSTALL_NEST_CLIENT_SECRET "qT4mRv8LcYe2KdHs7PjWa3FxZ" CACHE STRING
    "installation.json nestClientSecret: the OAuth client secret of the Nest plug-in")

# zandor_write_installation(<file>): writes the JSON object of the values above (keys sorted).
function(zandor_write_installation file)
    set(pairs
        defaultComPassword ZANDOR_INSTALL_COM_PASSWORD
        irCodeDatabaseHost ZANDOR_INSTALL_IR_CODE_DATABASE_HOST
        nestApiHost ZANDOR_INSTALL_NEST_API_HOST
        nestAuthorizationHost ZANDOR_INSTALL_NEST_AUTHORIZATION_HOST
        nestClientId ZANDOR_INSTALL_NEST_CLIENT_ID
        nestClientSecret ZANDOR_INSTALL_NEST_CLIENT_SECRET
        nestTokenHost ZANDOR_INSTALL_NEST_TOKEN_HOST
        organizationDomain ZANDOR_INSTALL_ORGANIZATION_DOMAIN
        phonegateCallScriptHost ZANDOR_INSTALL_PHONEGATE_CALL_SCRIPT_HOST
        twilioApiHost ZANDOR_INSTALL_TWILIO_API_HOST
        twilioHomePage ZANDOR_INSTALL_TWILIO_HOME_PAGE)
    set(members "")
    list(LENGTH pairs count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET pairs ${i} key)
        list(GET pairs ${j} variable)
        set(value "${${variable}}")
        if(value STREQUAL "")
            continue()
        endif()
        # JSON string content: backslash and quote escaped; control characters are not expected here.
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\"" "\\\"" value "${value}")
        if(NOT members STREQUAL "")
            string(APPEND members ",\n")
        endif()
        string(APPEND members "    \"${key}\": \"${value}\"")
    endforeach()
    # Written only when the text changes, so that a rebuild does not touch the file.
    set(text "{\n${members}\n}\n")
    set(old "")
    if(EXISTS "${file}")
        file(READ "${file}" old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${file}" "${text}")
    endif()
endfunction()
