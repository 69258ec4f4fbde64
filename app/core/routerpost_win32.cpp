// The router's form requests through the HTTP client.
#include "app/core/routercalls.h"

#include "merrow/base/arvex.h"
#include "merrow/devices/webget.h"

// Posts the form through WEBGET and takes the body out of the response. A status outside 200 to
// 299 empties it, so the result is non-zero only for a successful, non-empty answer.
int RouterPostForm(const STRING &host, const STRING &form, STRING *body) {
    WEBGET web;
    STRING h(host), path(ROUTERCALLS_PATH), data(form), response;
    int status = web.Post(&h, &path, &response, &data);
    STRING content;
    WEBGET::GetBody(&content, &response);
    if (status < 200 || status > 299) {
        LogitPrint("RouterPostForm status %d\n", status);
        content = STRING("");
    }
    if (body)
        *body = content;
    return content.NotEmpty();
}
