/*
 * Builds the script that replaces window.fetch in the pages and adds it to a web profile. The
 * scheme list is filled in here; in the page, the script compares an address's protocol with that
 * list, sends a match through XMLHttpRequest and turns the result back into a Response.
 */
#include "app/page_scripts.h"

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "app/url_schemes.h"

namespace quorvelle::app {
namespace {

// %1: the schemes as a JSON array of "scheme:" texts.
constexpr char kFetchScript[] = R"JS((() => {
  'use strict';
  const schemes = new Set(%1);
  const engineFetch = window.fetch;
  if (typeof engineFetch !== 'function' || engineFetch.__quorvelleSchemes) return;
  const abortError = () => new DOMException('The user aborted a request.', 'AbortError');
  const headersOf = (xhr) => {
    const headers = new Headers();
    for (const line of xhr.getAllResponseHeaders().trim().split(/[\r\n]+/)) {
      const colon = line.indexOf(':');
      if (colon > 0) headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
    }
    return headers;
  };
  const viaXhr = (request) => new Promise((resolve, reject) => {
    if (request.signal && request.signal.aborted) return reject(abortError());
    const xhr = new XMLHttpRequest();
    xhr.open(request.method, request.url, true);
    xhr.responseType = 'arraybuffer';
    xhr.withCredentials = request.credentials === 'include';
    request.headers.forEach((value, name) => xhr.setRequestHeader(name, value));
    const onAbort = () => xhr.abort();
    if (request.signal) request.signal.addEventListener('abort', onAbort, { once: true });
    const done = () => { if (request.signal) request.signal.removeEventListener('abort', onAbort); };
    xhr.onload = () => {
      done();
      const status = xhr.status || 200;
      const nullBody = request.method === 'HEAD' || status === 204 || status === 205 || status === 304;
      resolve(new Response(nullBody ? null : xhr.response, { status, statusText: xhr.statusText || 'OK', headers: headersOf(xhr) }));
    };
    xhr.onerror = () => { done(); reject(new TypeError('Failed to fetch')); };
    xhr.ontimeout = xhr.onerror;
    xhr.onabort = () => { done(); reject(abortError()); };
    const bodyless = request.method === 'GET' || request.method === 'HEAD';
    (bodyless ? Promise.resolve(null) : request.arrayBuffer()).then((body) => xhr.send(body), (error) => { done(); reject(error); });
  });
  const fetch = function fetch(input, init) {
    let request;
    try {
      request = new Request(input, init);
    } catch (error) {
      return engineFetch.call(this, input, init);
    }
    if (!schemes.has(new URL(request.url).protocol)) return engineFetch.call(this, input, init);
    return viaXhr(request);
  };
  Object.defineProperty(fetch, '__quorvelleSchemes', { value: true });
  window.fetch = fetch;
})();)JS";

}  // namespace

// In the script, a status of 0 becomes 200, since a Response cannot be made with 0, and for 204,
// 205 and 304 the body is null, since a Response refuses one there. Aborting the request's signal
// aborts the XMLHttpRequest and rejects with AbortError. The mark on the new function keeps a
// second run in the same page from wrapping it again.
QString custom_scheme_fetch_script() {
    QStringList schemes;
    for (const char* scheme : {kAppScheme, kNoteImageScheme, kNoteExportImageScheme}) {
        schemes << QStringLiteral("\"%1:\"").arg(QLatin1String(scheme));
    }
    // The call to arg replaces every %1 it finds, so the script can use that text for nothing
    // else.
    return QString::fromUtf8(kFetchScript)
        .arg(QLatin1Char('[') + schemes.join(QLatin1Char(',')) + QLatin1Char(']'));
}

void install_page_scripts(QWebEngineProfile& profile) {
    QWebEngineScript fetch;
    fetch.setName(QStringLiteral("quorvelle-custom-scheme-fetch"));
    fetch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is the page's own; in an isolated world the page's code would not see the
    // replaced window.fetch.
    fetch.setWorldId(QWebEngineScript::MainWorld);
    fetch.setRunsOnSubFrames(true);
    fetch.setSourceCode(custom_scheme_fetch_script());
    profile.scripts()->insert(fetch);
}

}  // namespace quorvelle::app
