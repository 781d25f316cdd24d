// Test-only client of the page's channel, evaluated into the page by the harness. It shares the
// transport with the page's own client (messages reach both) and answers with {ok, value} instead of
// rejecting, so a test can compare error texts.
(() => {
  if (window.__e2eBridge) return window.__e2eBridge.ready;
  const transport = window.qt && window.qt.webChannelTransport;
  if (!transport) {
    window.__e2eBridge = { ready: Promise.resolve(false), invoke: () => Promise.reject(new Error('no bridge')) };
    return false;
  }
  let nextId = 1_000_000;
  const responses = new Map();
  const calls = new Map();
  let object;
  const previous = transport.onmessage;
  transport.onmessage = (message) => {
    if (previous) previous.call(transport, message);
    const data = typeof message.data === 'string' ? JSON.parse(message.data) : message.data;
    if (data.type === 10 && responses.has(data.id)) {
      responses.get(data.id)(data.data);
      responses.delete(data.id);
    } else if (data.type === 1 && object && data.object === 'quorvelle' && data.signal === object.settledIndex) {
      const [callId, ok, valueJson] = data.args;
      const resolve = calls.get(callId);
      if (resolve) {
        calls.delete(callId);
        resolve({ ok, value: JSON.parse(valueJson) });
      }
    } else if (data.type === 1 && object && data.object === 'quorvelle' && data.signal === object.settledAtIndex) {
      // A long reply is read once from the path it names.
      const [callId, ok, bodyPath] = data.args;
      const resolve = calls.get(callId);
      if (resolve) {
        calls.delete(callId);
        fetch(bodyPath)
          .then((response) => (response.ok ? response.text() : Promise.reject(new Error(`reply body: ${response.status}`))))
          .then((text) => resolve({ ok, value: JSON.parse(text) }), (error) => resolve({ ok: false, value: String(error) }));
      }
    }
  };
  const request = (body) =>
    new Promise((resolve) => {
      const id = nextId++;
      responses.set(id, resolve);
      transport.send(JSON.stringify({ ...body, id }));
    });
  const indexOf = (pairs, name) => {
    const found = pairs.find(([n]) => n === name);
    if (!found) throw new Error(`channel object has no ${name}`);
    return found[1];
  };
  const ready = request({ type: 3 }).then((objects) => {
    const info = objects.quorvelle;
    object = {
      invokeIndex: indexOf(info.methods, 'invoke'),
      settledIndex: indexOf(info.signals, 'settled'),
      settledAtIndex: indexOf(info.signals, 'settledAt'),
      label: info.properties.find((p) => p[1] === 'label')?.[3],
    };
    transport.send(JSON.stringify({ type: 7, object: 'quorvelle', signal: object.settledIndex }));
    transport.send(JSON.stringify({ type: 7, object: 'quorvelle', signal: object.settledAtIndex }));
    return true;
  });
  let callCount = 0;
  window.__e2eBridge = {
    ready,
    label: () => object && object.label,
    invoke: async (command, args) => {
      await ready;
      const callId = `e2e-${++callCount}`;
      const settled = new Promise((resolve) => calls.set(callId, resolve));
      const payload = typeof args === 'string' ? args : JSON.stringify(args ?? {});
      transport.send(JSON.stringify({ type: 6, object: 'quorvelle', method: object.invokeIndex, args: [callId, command, payload], id: nextId++ }));
      return settled;
    },
  };
  return ready;
})();
