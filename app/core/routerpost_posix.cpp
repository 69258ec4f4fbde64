// No HTTP client on this platform: the router's call list cannot be fetched.
#include "app/core/routercalls.h"

#include "merrow/base/arvex.h"

int RouterPostForm(const STRING &host, const STRING &form, STRING *body) {
    (void)form;
    LogitPrint("RouterPostForm %s: no HTTP client here\n", host.Buffer ? host.Buffer : "");
    if (body)
        *body = STRING("");
    return 0;
}
