// The stand-in's feedback service: "/v1/feedback" (multipart upload honouring "Idempotency-Key", the
// list), "/v1/feedback/events?after=R&wait=S" (a long poll that answers when the revision moves or the
// wait ends), "/v1/feedback/{id}/messages", "/status" and "/attachment/{attachmentId}".
// Everything lives in DIR/feedback.json and the image bytes in DIR/feedback/{feedbackId}/{attachmentId};
// the file is read on every request, so a test can add a staff message (role "admin") and raise
// `revision` while the service runs. DIR/feedback-mode holding "fail" makes every feedback request fail
// with 503, "stall" holds it unanswered until the client gives up.
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const maxFeedbackBytes = 8 * 1024 * 1024;
const maxImageBytes = 2 * 1024 * 1024;
const imageTypes = ['image/png', 'image/jpeg', 'image/webp'];
const statusLabels = { new: '待处理', reviewing: '处理中', resolved: '已解决' };

// The parts of a multipart/form-data body: {name, filename, type, data (Buffer)}.
export function parseMultipart(body, contentType) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType ?? '');
  if (!boundary) return null;
  const mark = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts = [];
  let at = body.indexOf(mark);
  while (at >= 0) {
    const start = at + mark.length;
    if (body.subarray(start, start + 2).toString() === '--') break;
    const next = body.indexOf(mark, start);
    if (next < 0) return null;
    const chunk = body.subarray(start + 2, next - 2);
    const split = chunk.indexOf('\r\n\r\n');
    if (split < 0) return null;
    const headers = chunk.subarray(0, split).toString('utf8');
    const disposition = /content-disposition:[^\r\n]*/i.exec(headers)?.[0] ?? '';
    parts.push({
      name: /\bname="([^"]*)"/.exec(disposition)?.[1] ?? '',
      filename: /\bfilename="([^"]*)"/.exec(disposition)?.[1],
      type: /content-type:\s*([^\r\n;]+)/i.exec(headers)?.[1]?.trim() ?? '',
      data: chunk.subarray(split + 4),
    });
    at = next;
  }
  return parts;
}

export function createFeedbackService({ stateDir, now, log, bearer, refuse, reply }) {
  const file = join(stateDir, 'feedback.json');
  const filesDir = join(stateDir, 'feedback');
  const modeFile = join(stateDir, 'feedback-mode');

  const load = () => {
    try {
      const state = JSON.parse(readFileSync(file, 'utf8'));
      return { revision: Number(state.revision) || 0, items: Array.isArray(state.items) ? state.items : [], keys: state.keys ?? {} };
    } catch {
      return { revision: 0, items: [], keys: {} };
    }
  };
  const save = (state) => {
    writeFileSync(`${file}.tmp`, `${JSON.stringify(state, null, 2)}\n`);
    renameSync(`${file}.tmp`, file);
  };
  const mode = () => {
    try {
      return readFileSync(modeFile, 'utf8').trim();
    } catch {
      return '';
    }
  };
  const stamp = () => new Date(now()).toISOString();
  const shown = ({ userId: _user, metadata: _meta, ...item }) => item;
  const keep = (feedbackId, attachmentId, part) => {
    mkdirSync(join(filesDir, feedbackId), { recursive: true });
    writeFileSync(join(filesDir, feedbackId, attachmentId), part.data);
  };
  const images = (parts) => {
    const found = parts.filter((part) => part.name === 'attachment');
    if (found.length > 3) refuse(400, 'INVALID_INPUT', '最多上传 3 张图片');
    for (const part of found) {
      if (!imageTypes.includes(part.type)) refuse(400, 'INVALID_INPUT', '仅支持 PNG、JPG 和 WebP 图片');
      if (part.data.length === 0 || part.data.length > maxImageBytes) refuse(400, 'INVALID_INPUT', '图片大小不符合要求');
    }
    return found.map((part) => ({ part, id: randomBytes(8).toString('hex'), name: part.filename ?? '', type: part.type, size: part.data.length }));
  };
  const readBody = async (request) => {
    const chunks = [];
    let size = 0;
    for await (const chunk of request) {
      size += chunk.length;
      if (size > maxFeedbackBytes) refuse(413, 'PAYLOAD_TOO_LARGE', '请求内容过大');
      chunks.push(chunk);
    }
    return Buffer.concat(chunks);
  };
  const owned = (state, userId, feedbackId) => {
    const item = state.items.find((each) => each.feedbackId === feedbackId && each.userId === userId);
    if (!item) refuse(404, 'NOT_FOUND', '反馈不存在');
    return item;
  };

  const submit = async (request, userId) => {
    const key = request.headers['idempotency-key'];
    if (!key) refuse(400, 'INVALID_INPUT', '缺少 Idempotency-Key');
    const body = await readBody(request);
    const parts = parseMultipart(body, request.headers['content-type']);
    const metadataPart = parts?.find((part) => part.name === 'metadata');
    if (!metadataPart) refuse(400, 'INVALID_INPUT', '缺少反馈内容');
    let metadata;
    try {
      metadata = JSON.parse(metadataPart.data.toString('utf8'));
    } catch {
      refuse(400, 'INVALID_INPUT', '反馈内容不是 JSON');
    }
    if (typeof metadata?.title !== 'string' || !metadata.title.trim()) refuse(400, 'INVALID_INPUT', '请填写标题');
    const state = load();
    const known = state.keys[`${userId}:${key}`];
    if (known) {
      log(`feedback ${known} repeated (key ${key})`);
      return { feedbackId: known };
    }
    const feedbackId = `FB-${randomBytes(6).toString('hex').toUpperCase()}`;
    const attachments = images(parts);
    for (const image of attachments) keep(feedbackId, image.id, image.part);
    const at = stamp();
    state.items.push({
      feedbackId,
      userId,
      title: metadata.title,
      kind: metadata.kind === 'suggestion' ? 'suggestion' : 'problem',
      status: 'new',
      statusLabel: statusLabels.new,
      createdAt: at,
      updatedAt: at,
      repliedAt: '',
      reply: '',
      description: typeof metadata.description === 'string' ? metadata.description : '',
      attachments: attachments.map(({ id, name, type, size }) => ({ id, name, type, size })),
      messages: [],
      metadata,
    });
    state.keys[`${userId}:${key}`] = feedbackId;
    state.revision += 1;
    save(state);
    log(`feedback ${feedbackId} received with ${attachments.length} image(s)`);
    return { feedbackId };
  };

  const addMessage = async (request, userId, feedbackId) => {
    const key = request.headers['idempotency-key'];
    if (!key) refuse(400, 'INVALID_INPUT', '缺少 Idempotency-Key');
    const body = await readBody(request);
    const type = request.headers['content-type'] ?? '';
    let content = '';
    let parts = [];
    if (type.startsWith('multipart/form-data')) {
      parts = parseMultipart(body, type) ?? refuse(400, 'INVALID_INPUT', '请求内容无法读取');
      content = parts.find((part) => part.name === 'content')?.data.toString('utf8') ?? '';
    } else {
      try {
        content = String(JSON.parse(body.toString('utf8')).content ?? '');
      } catch {
        refuse(400, 'INVALID_INPUT', '请求内容不是 JSON');
      }
    }
    const state = load();
    const item = owned(state, userId, feedbackId);
    const messageKey = `${userId}:${feedbackId}:${key}`;
    if (state.keys[messageKey]) return { messageId: state.keys[messageKey] };
    const attachments = images(parts);
    if (!content.trim() && attachments.length === 0) refuse(400, 'INVALID_INPUT', '请填写补充内容');
    for (const image of attachments) keep(feedbackId, image.id, image.part);
    const id = `M-${randomBytes(6).toString('hex')}`;
    item.messages.push({ id, role: 'user', content, createdAt: stamp(), attachments: attachments.map(({ id: aid }) => ({ id: aid })) });
    item.updatedAt = stamp();
    state.keys[messageKey] = id;
    state.revision += 1;
    save(state);
    return { messageId: id };
  };

  const setStatus = async (request, userId, feedbackId) => {
    let status;
    try {
      status = JSON.parse((await readBody(request)).toString('utf8')).status;
    } catch {
      refuse(400, 'INVALID_INPUT', '请求内容不是 JSON');
    }
    if (!Object.hasOwn(statusLabels, status)) refuse(400, 'INVALID_INPUT', '状态不受支持');
    const state = load();
    const item = owned(state, userId, feedbackId);
    Object.assign(item, { status, statusLabel: statusLabels[status], updatedAt: stamp() });
    state.revision += 1;
    save(state);
    return { status };
  };

  const attachment = (userId, feedbackId, attachmentId) => {
    const item = owned(load(), userId, feedbackId);
    const all = [...item.attachments, ...item.messages.flatMap((m) => m.attachments ?? [])];
    const found = all.find((each) => each.id === attachmentId);
    if (!found || !/^[0-9a-f]+$/.test(attachmentId)) refuse(404, 'NOT_FOUND', '附件不存在');
    const bytes = readFileSync(join(filesDir, feedbackId, attachmentId));
    return { src: `data:${found.type || 'image/png'};base64,${bytes.toString('base64')}` };
  };

  const events = async (request, url) => {
    const after = url.searchParams.get('after') ?? '';
    const wait = Math.min(25, Math.max(0, Number(url.searchParams.get('wait')) || 0));
    const until = Date.now() + wait * 1000;
    let closed = false;
    request.on('close', () => (closed = true));
    request.resume();
    for (;;) {
      const revision = String(load().revision);
      if (revision !== after || Date.now() >= until || closed) return { revision };
      await new Promise((resolveWait) => setTimeout(resolveWait, 200));
    }
  };

  // Answers a feedback request, or says it is not one.
  return async function serve(request, response) {
    const url = new URL(request.url, 'https://stand-in');
    const path = url.pathname;
    if (path !== '/v1/feedback' && !path.startsWith('/v1/feedback/')) return false;
    const switched = mode();
    if (switched === 'stall') {
      log(`feedback ${request.method} ${path} stalled`);
      request.resume();
      return true;
    }
    if (switched === 'fail') refuse(503, 'SERVICE_UNAVAILABLE', '反馈服务暂时不可用');
    const { userId } = bearer(request);
    const [, , , feedbackId, what, attachmentId] = path.split('/').map((part) => decodeURIComponent(part));
    let data;
    if (request.method === 'POST' && path === '/v1/feedback') data = await submit(request, userId);
    else if (request.method === 'GET' && path === '/v1/feedback') {
      request.resume();
      const items = load().items.filter((item) => item.userId === userId).map(shown);
      data = { items: items.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0)) };
    } else if (request.method === 'GET' && feedbackId === 'events' && what === undefined) data = await events(request, url);
    else if (request.method === 'POST' && what === 'messages' && attachmentId === undefined) data = await addMessage(request, userId, feedbackId);
    else if (request.method === 'POST' && what === 'status' && attachmentId === undefined) data = await setStatus(request, userId, feedbackId);
    else if (request.method === 'GET' && what === 'attachment' && attachmentId) {
      request.resume();
      data = attachment(userId, feedbackId, attachmentId);
    } else refuse(404, 'NOT_FOUND', '接口不存在');
    reply(response, 200, { data: { ...data, serverTime: stamp() } }, request);
    return true;
  };
}
