// Portico's page: the live tail from /events, the records table from /api/records, a
// record's detail from /api/records/ID and the counters; the devices from /api/devices and
// a device's command queue, where commands are queued and cancelled; each asked with the
// page's token. Device texts (and a command's text, which any holder of the token wrote)
// are hostile: they reach the page only as text nodes (textContent), never as markup, and
// the characters that would hide or reorder what is shown are written visibly first.
'use strict';

const TAIL_ROWS = 200;
const PAGE_ROWS = 50;
const MESSAGE_TYPES = ['None', 'Read_Card', 'I_Am_Here', 'Log_Record', 'Completed'];

const $ = (id) => document.getElementById(id);

// ---- Text as it is shown -------------------------------------------------------------

// Control characters, the line and paragraph separators and the bidirectional controls
// as "\uXXXX" (tab and line feed kept where text is preformatted), so a device cannot
// make its text look like something else; a backslash is doubled so each shown text reads
// back to one original.
const INVISIBLE = /[\\\u0000-\u0008\u000b-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069]/g;
const INVISIBLE_IN_LINE = /[\\\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069]/g;

function escapeChar(c) {
  if (c === '\\') return '\\\\';
  if (c === '\t') return '\\t';
  if (c === '\n') return '\\n';
  if (c === '\r') return '\\r';
  return '\\u' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0');
}

function shown(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(INVISIBLE_IN_LINE, escapeChar);
}

// For preformatted text: line breaks stay line breaks (CR LF shown as one).
function shownBlock(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/\r\n/g, '\n').replace(INVISIBLE, escapeChar);
}

function el(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

function pad(n, width = 2) {
  return String(n).padStart(width, '0');
}

// "2026-12-15T10:11:12.345Z" as the viewer's local time, with its date or without.
function localTime(iso, withDate = true) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return shown(iso);
  const time = `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.` +
               `${pad(d.getMilliseconds(), 3)}`;
  if (!withDate) return time;
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${time}`;
}

function messageTypeName(type) {
  return MESSAGE_TYPES[type] !== undefined ? MESSAGE_TYPES[type] : String(type);
}

// ---- Rows ----------------------------------------------------------------------------

// A record's row; the live tail shows the time of day only (its rows are recent).
function rowElement(record, withDate = true) {
  const tr = document.createElement('tr');
  tr.dataset.id = String(record.Id);
  tr.tabIndex = 0;
  if (record.Status !== 200) tr.classList.add('failed');
  if (record.Undeciphered > 0) tr.classList.add('undeciphered');
  const cells = [
    [String(record.Id), 'id'],
    [localTime(record.Time_Received, withDate), 'time'],
    [shown(record.Peer_Address), 'peer'],
    [String(record.Device_Id), 'number'],
    [shown(record.Session_Id), 'text'],
    [messageTypeName(record.Message_Type), 'type'],
    [shown(record.Card_Id), 'number'],
    [String(record.Status), 'number'],
    [shown(record.Params), 'params'],
  ];
  for (const [text, className] of cells) tr.appendChild(el('td', text, className));
  tr.title = record.Notice ? shown(record.Notice) : `port ${record.Peer_Port}, reader ${record.Reader_Num}, ` +
             `event ${record.Log_Event}`;
  return tr;
}

function openOnActivate(tbody) {
  const open = (event) => {
    const tr = event.target.closest('tr');
    if (tr && tr.dataset.id) showDetail(tr.dataset.id);
  };
  tbody.addEventListener('click', open);
  tbody.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') open(event);
  });
}

// ---- Counters and the live state -----------------------------------------------------

function showCounters(c) {
  $('count-answered').textContent = String(c.answered);
  $('count-rejected').textContent = String(c.rejected);
  $('count-undeciphered').textContent = String(c.undeciphered);
  $('count-not-stored').textContent = String(c.not_stored);
}

function showState(state, text) {
  const node = $('live-state');
  node.dataset.state = state;
  node.textContent = text;
}

// ---- The live tail -------------------------------------------------------------------

const tail = {
  rows: new Map(),      // Id -> record, the newest TAIL_ROWS
  elements: new Map(),  // Id -> its row in the page, made once
  paused: false,
  skipped: 0,
  drawPending: false,
};

function tailAdd(records) {
  for (const record of records) tail.rows.set(record.Id, record);
  if (tail.rows.size > TAIL_ROWS) {
    const ids = [...tail.rows.keys()].sort((a, b) => b - a);
    for (const id of ids.slice(TAIL_ROWS)) tail.rows.delete(id);
  }
  if (!tail.paused) scheduleTailDraw();
}

// A burst draws once per frame, however many events it came in.
function scheduleTailDraw() {
  if (tail.drawPending) return;
  tail.drawPending = true;
  requestAnimationFrame(() => {
    tail.drawPending = false;
    drawTail();
  });
}

// Rows already shown stay as they are (a row being pointed at or focused is not replaced);
// new ones are put in their place, the oldest beyond the limit taken away.
function drawTail() {
  const body = $('tail');
  for (const [id, row] of tail.elements) {
    if (!tail.rows.has(id)) {
      row.remove();
      tail.elements.delete(id);
    }
  }
  const ids = [...tail.rows.keys()].sort((a, b) => b - a);
  let next = body.firstChild;
  for (const id of ids) {
    let row = tail.elements.get(id);
    if (!row) {
      row = rowElement(tail.rows.get(id), false);
      tail.elements.set(id, row);
    }
    if (row === next) {
      next = next.nextSibling;
    } else {
      body.insertBefore(row, next);
    }
  }
  $('tail-note').textContent = tail.skipped > 0 ? `${tail.skipped} left out in bursts` : '';
}

function setPaused(paused) {
  tail.paused = paused;
  const button = $('tail-pause');
  button.textContent = paused ? 'Resume' : 'Pause';
  button.setAttribute('aria-pressed', String(paused));
  if (paused) {
    $('tail-note').textContent = 'paused';
  } else {
    drawTail();
  }
}

// ---- The page's token ----------------------------------------------------------------

// The server prints the page's address with its token after "#token=". The token is taken
// from there at once and the address put back without it, so that a link copied from the
// address bar or kept in the history never carries it; the tab alone keeps it.
const TOKEN_KEY = 'portico-token';

function takeToken() {
  const match = /^#token=([0-9A-Fa-f]{32})$/.exec(window.location.hash);
  if (window.location.hash.startsWith('#token=')) {
    history.replaceState(null, '', window.location.pathname + window.location.search);
  }
  if (match) {
    try {
      sessionStorage.setItem(TOKEN_KEY, match[1]);
    } catch (e) {
      // Storage refused (a private window's policy): the token lasts as long as the page.
    }
    return match[1];
  }
  try {
    return sessionStorage.getItem(TOKEN_KEY);
  } catch (e) {
    return null;
  }
}

let pageToken = takeToken();
// An address with another token typed into this tab: the page starts again with it.
// Any other change of the address says what to show.
window.addEventListener('hashchange', () => {
  if (!window.location.hash.startsWith('#token=')) {
    applyAddress();
    return;
  }
  pageToken = takeToken();
  window.location.reload();
});

function withToken(headers) {
  if (pageToken) headers.Authorization = `Bearer ${pageToken}`;
  return headers;
}

// A 401: the page says plainly what it needs.
function showTokenNeeded() {
  $('token-needed').hidden = false;
}

// GET url (or another method, with a JSON body when one is given) with the token: the
// answer's JSON, null for an answer without a body (204); throws an Error whose message
// is the server's reason for a refusal.
async function fetchJson(url, method = 'GET', json = undefined) {
  const headers = withToken({ Accept: 'application/json' });
  const init = { method, cache: 'no-store', headers };
  if (json !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(json);
  }
  const response = await fetch(url, init);
  if (response.status === 204) return null;
  const body = await response.json().catch(() => ({ error: `${response.status} ${response.statusText}` }));
  if (response.status === 401) showTokenNeeded();
  if (!response.ok) throw new Error((body && body.error) || `${response.status} ${response.statusText}`);
  return body;
}

// After a (re)connection, what came meanwhile is read from the records.
async function fillTail() {
  try {
    const page = await fetchJson(`/api/records?limit=${TAIL_ROWS}`);
    tailAdd(page.records);
  } catch (e) {
    $('tail-note').textContent = shown(e.message);
  }
}

// The live tail is read with fetch, which can send the token (EventSource cannot), and
// parsed as an event stream here. As EventSource does, a stream that broke by itself is
// asked again after the delay the server gave ("retry:"); a refusal (the server answers 503
// when it has as many viewers as it takes, 401 without the token) is asked again later,
// waiting longer each time, up to a minute.
const LIVE_RETRY_FIRST_MS = 1000;
const LIVE_RETRY_MAX_MS = 60000;
// An event stream's line beyond this is no stream of this server's: it is dropped.
const LIVE_MAX_PENDING = 8 * 1024 * 1024;
let liveRetryMs = LIVE_RETRY_FIRST_MS;
let streamRetryMs = LIVE_RETRY_FIRST_MS;

// A parser of an event stream's text: feed it the text as it comes; onEvent(name, data)
// hears each event (named "message" when it names none). Comments are skipped; "retry:"
// sets the delay before reconnecting.
function eventStreamParser(onEvent) {
  let pending = '';
  let name = '';
  let data = [];
  const line = (text) => {
    if (text === '') {
      if (data.length > 0) onEvent(name || 'message', data.join('\n'));
      name = '';
      data = [];
      return;
    }
    if (text.startsWith(':')) return;
    const colon = text.indexOf(':');
    const field = colon < 0 ? text : text.slice(0, colon);
    let value = colon < 0 ? '' : text.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'event') name = value;
    else if (field === 'data') data.push(value);
    else if (field === 'retry' && /^[0-9]+$/.test(value)) streamRetryMs = Number(value);
  };
  return (chunk) => {
    pending += chunk;
    let end;
    while ((end = pending.indexOf('\n')) >= 0) {
      line(pending.slice(0, end).replace(/\r$/, ''));
      pending = pending.slice(end + 1);
    }
    if (pending.length > LIVE_MAX_PENDING) throw new Error('an event stream line too long');
  };
}

function onLiveEvent(name, data) {
  if (name === 'counters') {
    showCounters(JSON.parse(data));
  } else if (name === 'records') {
    const batch = JSON.parse(data);
    showCounters(batch.counters);
    tail.skipped += batch.skipped;
    tailAdd(batch.records);
    devicesHeard(batch.records);
  } else if (name === 'device') {
    deviceChanged(JSON.parse(data));
  } else if (name === 'command') {
    commandChanged(JSON.parse(data));
  }
}

function liveRefused(status) {
  if (status === 401) showTokenNeeded();
  const delay = liveRetryMs;
  liveRetryMs = Math.min(liveRetryMs * 2, LIVE_RETRY_MAX_MS);
  showState('lost', `disconnected, trying again in ${Math.round(delay / 1000)} s`);
  setTimeout(startLive, delay);
}

function liveBroken() {
  showState('lost', 'reconnecting');
  setTimeout(startLive, streamRetryMs);
}

async function startLive() {
  let response;
  try {
    response = await fetch('/events', { cache: 'no-store', headers: withToken({ Accept: 'text/event-stream' }) });
  } catch (e) {
    liveBroken();
    return;
  }
  if (!response.ok || !response.body) {
    response.body?.cancel().catch(() => {});
    liveRefused(response.status);
    return;
  }
  liveRetryMs = LIVE_RETRY_FIRST_MS;
  showState('live', 'live');
  fillTail();
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const feed = eventStreamParser(onLiveEvent);
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      feed(decoder.decode(value, { stream: true }));
    }
  } catch (e) {
    reader.cancel().catch(() => {});
  }
  liveBroken();
}

// ---- The records table ---------------------------------------------------------------

const table = {
  query: new URLSearchParams(),  // the filters
  before: null,                  // the page shown: records before this Id (null: newest)
  newer: [],                     // the "before" of each page passed on the way to this one
};

// "YYYY-MM-DDTHH:MM" local, as a datetime-local field holds it, as the same UTC prefix.
function utcPrefix(local) {
  const d = new Date(local);
  return Number.isNaN(d.getTime()) ? '' : d.toISOString().slice(0, 16);
}

function readFilters() {
  const query = new URLSearchParams();
  const text = (id) => $(id).value.trim();
  const add = (name, value) => { if (value !== '') query.set(name, value); };
  add('device_id', text('filter-device-id'));
  add('session_id', $('filter-session-id').value);
  add('card_id', text('filter-card-id'));
  add('message_type', $('filter-message-type').value);
  add('peer', text('filter-peer'));
  if ($('filter-from').value) add('from', utcPrefix($('filter-from').value));
  if ($('filter-to').value) add('to', utcPrefix($('filter-to').value));
  add('text', $('filter-text').value);
  return query;
}

async function loadRecords() {
  const query = new URLSearchParams(table.query);
  query.set('limit', String(PAGE_ROWS));
  if (table.before !== null) query.set('before', String(table.before));
  const note = $('records-note');
  try {
    const page = await fetchJson(`/api/records?${query}`);
    $('records').replaceChildren(...page.records.map((record) => rowElement(record)));
    const last = page.records[page.records.length - 1];
    $('page-older').disabled = !page.more;
    $('page-older').dataset.before = last ? String(last.Id) : '';
    $('page-newer').disabled = table.newer.length === 0;
    note.textContent = page.records.length === 0 ? 'no record matches' : '';
  } catch (e) {
    $('records').replaceChildren();
    note.textContent = shown(e.message);
  }
}

function startTable() {
  $('filters').addEventListener('submit', (event) => {
    event.preventDefault();
    table.query = readFilters();
    table.before = null;
    table.newer = [];
    loadRecords();
  });
  $('filters').addEventListener('reset', () => {
    table.query = new URLSearchParams();
    table.before = null;
    table.newer = [];
    // The fields are cleared after this handler.
    setTimeout(loadRecords, 0);
  });
  $('page-older').addEventListener('click', () => {
    table.newer.push(table.before);
    table.before = Number($('page-older').dataset.before);
    loadRecords();
  });
  $('page-newer').addEventListener('click', () => {
    if (table.newer.length === 0) return;
    table.before = table.newer.pop();
    loadRecords();
  });
  loadRecords();
}

// ---- A record's detail ---------------------------------------------------------------

function isScalar(value) {
  return value === null || typeof value !== 'object';
}

// A JSON value as nodes: objects as key/value tables, arrays of scalars as one line,
// other arrays as tables of their items; every text through textContent.
function valueNode(value) {
  if (isScalar(value)) {
    const text = value === null ? 'null' : shown(value);
    return el('span', text, typeof value === 'string' ? 'string' : 'scalar');
  }
  if (Array.isArray(value)) {
    if (value.length === 0) return el('span', '[]', 'scalar');
    if (value.every(isScalar)) return el('span', value.map((v) => (v === null ? 'null' : shown(v))).join(', '));
    return keyValueTable(value.map((item, i) => [String(i), item]));
  }
  return keyValueTable(Object.entries(value));
}

function keyValueTable(entries) {
  const t = el('table', undefined, 'fields');
  for (const [key, value] of entries) {
    const tr = document.createElement('tr');
    tr.appendChild(el('th', shown(key)));
    const td = document.createElement('td');
    td.appendChild(valueNode(value));
    tr.appendChild(td);
    t.appendChild(tr);
  }
  return t;
}

const DETAIL_APART = new Set(['User_Params', 'Record', 'Reply', 'Raw_Request', 'Raw_Request_Error']);

function fieldEntries(detail) {
  return Object.entries(detail).filter(([key]) => !DETAIL_APART.has(key)).map(([key, value]) => {
    if (key === 'Time_Received') return [key, `${localTime(value)} (${value})`];
    if (key === 'Message_Type') return [key, `${value} ${messageTypeName(value)}`];
    return [key, value];
  });
}

function paramsTable(params) {
  if (!Array.isArray(params) || params.length === 0) return el('p', 'none', 'note');
  const t = el('table', undefined, 'fields');
  for (const pair of params) {
    const tr = document.createElement('tr');
    tr.appendChild(el('th', shown(Array.isArray(pair) ? pair[0] : pair)));
    tr.appendChild(el('td', shown(Array.isArray(pair) ? pair[1] : '')));
    t.appendChild(tr);
  }
  return t;
}

function showRaw(detail) {
  const note = $('detail-raw-note');
  const pre = $('detail-raw');
  pre.textContent = '';
  if (detail.Raw_Request) {
    const raw = detail.Raw_Request;
    pre.textContent = shownBlock(raw.Text);
    const parts = [];
    if (raw.Cut) {
      parts.push(raw.Total_Bytes !== null
        ? `the first ${raw.Shown_Bytes} of ${raw.Total_Bytes} bytes`
        : `the first ${raw.Shown_Bytes} bytes`);
    }
    if (raw.Bytes_As === 'latin-1') parts.push('not UTF-8: each byte shown as the character of its code');
    note.textContent = parts.join('; ');
  } else if (detail.Raw_Request_Error) {
    note.textContent = shown(detail.Raw_Request_Error);
  } else {
    note.textContent = 'not captured (start the server with --capture to keep raw requests)';
  }
}

let detailShown = null;

async function showDetail(id) {
  detailShown = id;
  const panel = $('detail');
  panel.hidden = false;
  $('detail-title').textContent = `Record ${id}`;
  $('detail-error').hidden = true;
  let detail;
  try {
    detail = await fetchJson(`/api/records/${encodeURIComponent(id)}`);
  } catch (e) {
    if (detailShown !== id) return;
    for (const part of ['detail-fields', 'detail-params', 'detail-record']) $(part).replaceChildren();
    $('detail-reply').textContent = '';
    $('detail-raw').textContent = '';
    $('detail-raw-note').textContent = '';
    $('detail-error').textContent = shown(e.message);
    $('detail-error').hidden = false;
    return;
  }
  if (detailShown !== id) return;  // another row was clicked meanwhile
  $('detail-fields').replaceChildren(keyValueTable(fieldEntries(detail)));
  $('detail-params').replaceChildren(paramsTable(detail.User_Params));
  $('detail-record').replaceChildren(detail.Record === null ? el('p', 'none (its handling failed)', 'note')
                                                             : valueNode(detail.Record));
  $('detail-reply').textContent = shownBlock(detail.Reply);
  showRaw(detail);
}

function startDetail() {
  $('detail-close').addEventListener('click', () => {
    detailShown = null;
    $('detail').hidden = true;
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !$('detail').hidden) $('detail-close').click();
  });
}

// ---- The views and the page's address --------------------------------------------------

// What the page shows is in its address after "#", so that a link to it can be shared:
// "view=devices", with "&device=7" when a device is chosen; nothing there means the
// records. The token is never put there.
const VIEWS = ['records', 'devices'];

function addressState() {
  const params = new URLSearchParams(window.location.hash.slice(1));
  const view = VIEWS.includes(params.get('view')) ? params.get('view') : 'records';
  const device = view === 'devices' ? params.get('device') : null;
  return { view, device: device === '' ? null : device };
}

// Shows what the address says.
function applyAddress() {
  const { view, device } = addressState();
  showView(view);
  if (view === 'devices') chooseDevice(device);
}

// Goes to a view (and a device in it) through the address, so that the browser's history
// holds each step and Back goes back; the hashchange it makes applies it.
function go(view, device = null) {
  const params = new URLSearchParams();
  params.set('view', view);
  if (device !== null) params.set('device', device);
  const target = `#${params}`;
  if (window.location.hash === target) applyAddress();
  else window.location.hash = target;
}

function showView(view) {
  $('records-view').hidden = view !== 'records';
  $('devices-view').hidden = view !== 'devices';
  for (const name of VIEWS) $(`view-${name}`).setAttribute('aria-selected', String(name === view));
  if (view === 'devices') startDevicePolling();
  else stopDevicePolling();
}

function startViews() {
  $('view-records').addEventListener('click', () => go('records'));
  $('view-devices').addEventListener('click', () => go('devices', devices.chosen));
  applyAddress();
}

// ---- Devices -------------------------------------------------------------------------

// The devices are asked for every DEVICES_REFRESH_MS while their view is open, and each
// `device` event of the live tail updates its device at once; the times since last seen
// are redrawn every second. Between two answers events may add devices: no more than
// DEVICES_MAX are kept (the server itself keeps fewer).
const DEVICES_REFRESH_MS = 5000;
const DEVICES_TICK_MS = 1000;
const DEVICES_MAX = 20000;
// The commands of the chosen device kept in the page: the newest ones.
const COMMANDS_MAX = 2000;

const devices = {
  byName: new Map(),   // Device -> DEVICE, as last heard
  rows: new Map(),     // Device -> its row in the page, made once
  chosen: null,        // the Device whose panel is open
  commands: new Map(), // Id -> COMMAND of the chosen device
  refresh: null,       // the timers while the view is open
  tick: null,
  loading: false,
  drawPending: false,
  commandsPending: false,
};

// "Europe/Istanbul, UTC+03:00": the zone the page's times are in.
function zoneSaid() {
  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone || 'local time';
  const minutes = -new Date().getTimezoneOffset();
  const whole = Math.abs(minutes);
  return `${zone}, UTC${minutes < 0 ? '-' : '+'}${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}

// A span of seconds in the largest units that say it: "3 min 20 s", "2 h 5 min", "4 d 1 h".
function span(seconds) {
  const s = Math.floor(seconds);
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${s % 60} s`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min`;
  return `${Math.floor(s / 86400)} d ${Math.floor((s % 86400) / 3600)} h`;
}

// "12 s ago, 13:02:11", with the date when it is not today's (the milliseconds are in
// the cell's title); how long ago as this browser's clock sees it.
function lastSeenText(iso, now = new Date()) {
  if (iso === null || iso === undefined) return '\u2013';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return shown(iso);
  const seconds = (now.getTime() - d.getTime()) / 1000;
  const relative = seconds < 1 ? 'just now' : `${span(seconds)} ago`;
  const absolute = localTime(iso, d.toDateString() !== now.toDateString()).replace(/\.[0-9]{3}$/, '');
  return `${relative}, ${absolute}`;
}

// The device's clock against the server's: "+90.2 s ahead", "-3.0 s behind".
function clockOffsetText(seconds) {
  if (seconds === null || seconds === undefined) return '\u2013';
  const n = Number(seconds);
  if (!Number.isFinite(n)) return shown(seconds);
  const text = `${n < 0 ? '-' : '+'}${Math.abs(n).toFixed(1)} s`;
  if (Math.abs(n) < 0.05) return `${text} in step`;
  const long = Math.abs(n) >= 120 ? ` (${span(Math.abs(n))})` : '';
  return `${text} ${n > 0 ? 'ahead' : 'behind'}${long}`;
}

function heartbeatText(seconds) {
  if (seconds === null || seconds === undefined) return '\u2013';
  const n = Number(seconds);
  return Number.isFinite(n) ? `${n.toFixed(1)} s` : shown(seconds);
}

function requestsText(requests) {
  if (!requests || typeof requests !== 'object') return '';
  return Object.entries(requests).map(([type, count]) => `${shown(type)} ${shown(count)}`).join(', ');
}

function isPeerDevice(name) {
  return name.startsWith('peer:');
}

const DEVICE_CELLS = ['device-state', 'text', 'peer', 'seen', 'number', 'clock', 'requests', 'number',
                      'number', 'actions'];

function deviceRow(device) {
  const tr = document.createElement('tr');
  tr.dataset.device = device.Device;
  tr.tabIndex = 0;
  for (const className of DEVICE_CELLS) tr.appendChild(el('td', '', className));
  const records = el('button', 'Records');
  records.type = 'button';
  records.dataset.action = 'records';
  records.title = "this device's records";
  tr.lastChild.appendChild(records);
  return tr;
}

function fillDeviceRow(tr, device, now) {
  const cells = tr.cells;
  cells[0].dataset.state = shown(device.State);
  cells[0].textContent = shown(device.State);
  cells[1].textContent = shown(device.Device);
  cells[2].textContent = shown(device.Peer_Address);
  cells[3].textContent = lastSeenText(device.Last_Seen, now);
  cells[3].title = `${localTime(device.Last_Seen)} (${zoneSaid()}); first seen ${localTime(device.First_Seen)}`;
  cells[4].textContent = heartbeatText(device.Heartbeat_Interval);
  cells[5].textContent = clockOffsetText(device.Clock_Offset);
  cells[6].textContent = requestsText(device.Requests);
  cells[6].title = cells[6].textContent;
  cells[7].textContent = shown(device.Undeciphered);
  cells[8].textContent = shown(device.Queued_Commands);
  tr.classList.toggle('chosen', device.Device === devices.chosen);
}

function scheduleDevicesDraw() {
  if (devices.drawPending || $('devices-view').hidden) return;
  devices.drawPending = true;
  requestAnimationFrame(() => {
    devices.drawPending = false;
    drawDevices();
  });
}

// The most recently seen first; rows already shown are kept and refilled, so that a row
// being pointed at or focused stays the same element.
function drawDevices() {
  const body = $('devices');
  for (const [name, row] of devices.rows) {
    if (!devices.byName.has(name)) {
      row.remove();
      devices.rows.delete(name);
    }
  }
  const list = [...devices.byName.values()].sort((a, b) => {
    if (a.Last_Seen !== b.Last_Seen) return String(a.Last_Seen) < String(b.Last_Seen) ? 1 : -1;
    return String(a.Device) < String(b.Device) ? -1 : 1;
  });
  const now = new Date();
  let next = body.firstChild;
  for (const device of list) {
    let row = devices.rows.get(device.Device);
    if (!row) {
      row = deviceRow(device);
      devices.rows.set(device.Device, row);
    }
    fillDeviceRow(row, device, now);
    if (row === next) next = next.nextSibling;
    else body.insertBefore(row, next);
  }
  $('devices-zone').textContent = `times in ${zoneSaid()}`;
  if (list.length === 0) $('devices-note').textContent = 'no device heard from yet';
  else if ($('devices-note').dataset.error !== 'yes') $('devices-note').textContent = '';
  showDeviceHead();
}

function tickDevices() {
  const now = new Date();
  for (const [name, row] of devices.rows) {
    const device = devices.byName.get(name);
    if (device) row.cells[3].textContent = lastSeenText(device.Last_Seen, now);
  }
}

async function loadDevices() {
  if (devices.loading) return;
  devices.loading = true;
  const note = $('devices-note');
  try {
    const answer = await fetchJson('/api/devices');
    const list = Array.isArray(answer.devices) ? answer.devices.slice(0, DEVICES_MAX) : [];
    devices.byName = new Map(list.map((device) => [String(device.Device), device]));
    note.dataset.error = '';
  } catch (e) {
    note.dataset.error = 'yes';
    note.textContent = shown(e.message);
  } finally {
    devices.loading = false;
  }
  scheduleDevicesDraw();
}

function startDevicePolling() {
  if (devices.refresh !== null) return;
  loadDevices();
  devices.refresh = setInterval(loadDevices, DEVICES_REFRESH_MS);
  devices.tick = setInterval(tickDevices, DEVICES_TICK_MS);
}

function stopDevicePolling() {
  if (devices.refresh === null) return;
  clearInterval(devices.refresh);
  clearInterval(devices.tick);
  devices.refresh = null;
  devices.tick = null;
}

// The records of a batch of the live tail: a device already listed was seen then; one
// not listed yet makes the view ask for the devices again (at most once a
// DEVICES_ASK_AGAIN_MS, as a command's change does), so that a new device shows without
// waiting for the next refresh.
const DEVICES_ASK_AGAIN_MS = 1000;
let devicesAskPending = false;

function devicesHeard(records) {
  if ($('devices-view').hidden || !Array.isArray(records)) return;
  let unknown = false;
  for (const record of records) {
    const name = record.Device_Id ? String(record.Device_Id) : `peer:${record.Peer_Address}`;
    const device = devices.byName.get(name);
    if (!device) {
      unknown = true;
    } else if (String(record.Time_Received) > String(device.Last_Seen)) {
      device.Last_Seen = record.Time_Received;
      scheduleDevicesDraw();
    }
  }
  if (unknown) askDevicesAgain();
}

function askDevicesAgain() {
  if (devicesAskPending || $('devices-view').hidden) return;
  devicesAskPending = true;
  setTimeout(() => {
    devicesAskPending = false;
    loadDevices();
  }, DEVICES_ASK_AGAIN_MS);
}

// A `device` event: a device first seen, changing its state, or forgotten.
function deviceChanged(device) {
  if (!device || typeof device.Device !== 'string') return;
  if (device.State === 'forgotten') {
    devices.byName.delete(device.Device);
  } else if (devices.byName.has(device.Device) || devices.byName.size < DEVICES_MAX) {
    devices.byName.set(device.Device, device);
  }
  scheduleDevicesDraw();
  if (device.Device === devices.chosen) showDeviceHead(device.State === 'forgotten');
}

// The records view with the filter that finds this device's records: its Device_Id, or
// for a device known by its address alone, that address with no Device_Id.
function showDeviceRecords(name) {
  for (const field of $('filters').elements) {
    if (field.tagName === 'INPUT') field.value = '';
    if (field.tagName === 'SELECT') field.selectedIndex = 0;
  }
  if (isPeerDevice(name)) {
    $('filter-device-id').value = '0';
    $('filter-peer').value = name.slice('peer:'.length);
  } else {
    $('filter-device-id').value = name;
  }
  table.query = readFilters();
  table.before = null;
  table.newer = [];
  loadRecords();
  go('records');
}

function startDevices() {
  const body = $('devices');
  const activate = (event) => {
    const tr = event.target.closest('tr');
    if (!tr || tr.dataset.device === undefined) return;
    if (event.target.closest('button')?.dataset.action === 'records') showDeviceRecords(tr.dataset.device);
    else go('devices', tr.dataset.device);
  };
  body.addEventListener('click', activate);
  body.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.target.tagName === 'TR') activate(event);
  });
  $('device-close').addEventListener('click', () => go('devices'));
  $('device-records').addEventListener('click', () => {
    if (devices.chosen !== null) showDeviceRecords(devices.chosen);
  });
  $('device-forget').addEventListener('click', forgetDevice);
  $('queue-form').addEventListener('submit', (event) => {
    event.preventDefault();
    queueCommand();
  });
  $('commands').addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (!button) return;
    if (button.dataset.record) showDetail(button.dataset.record);
    else if (button.dataset.cancel) cancelCommand(button.dataset.cancel);
  });
}

// ---- A device's panel and its commands ---------------------------------------------

// A name the server could know: a Device_Id, or "peer:" and an address.
function isDeviceName(name) {
  return /^[1-9][0-9]{0,9}$/.test(name) || /^peer:[0-9A-Za-z.:%]{1,64}$/.test(name);
}

function chooseDevice(name) {
  if (name === devices.chosen) {
    showDeviceHead();
    return;
  }
  devices.chosen = name;
  devices.commands = new Map();
  commandRows.clear();
  for (const [rowName, row] of devices.rows) row.classList.toggle('chosen', rowName === name);
  const panel = $('device-panel');
  panel.hidden = name === null;
  if (name === null) return;
  $('device-title').textContent = `Device ${shown(name)}`;
  $('device-note').textContent = '';
  $('queue-note').textContent = '';
  $('commands').replaceChildren();
  const valid = isDeviceName(name);
  const takesCommands = valid && !isPeerDevice(name);
  $('queue-form').hidden = !takesCommands;
  $('commands-box').hidden = !takesCommands;
  $('device-records').disabled = !valid;
  $('device-forget').disabled = !valid;
  const why = $('device-no-commands');
  why.hidden = takesCommands;
  if (!valid) {
    why.textContent = 'no device is named so: a device is its Device_Id, or "peer:" and its address';
  } else if (!takesCommands) {
    why.textContent = 'this device sends no Device_Id, so it is known by its address alone; commands ' +
                      'are queued for a Device_Id, and it cannot take any';
  }
  showDeviceHead();
  if (takesCommands) loadCommands(name);
}

function showDeviceHead(forgotten = false) {
  if (devices.chosen === null) return;
  const device = devices.byName.get(devices.chosen);
  const state = $('device-state');
  const word = forgotten ? 'forgotten' : device ? shown(device.State) : 'not heard from';
  state.dataset.state = word;
  state.textContent = word;
}

async function loadCommands(name) {
  try {
    const answer = await fetchJson(`/api/devices/${encodeURIComponent(name)}/commands`);
    if (devices.chosen !== name) return;
    // A command already here came in an event (or a queueing) since the list was asked
    // for: it is the newer word.
    for (const command of Array.isArray(answer.commands) ? answer.commands : []) {
      if (command && !devices.commands.has(command.Id)) keepCommand(command);
    }
    scheduleCommandsDraw();
  } catch (e) {
    if (devices.chosen === name) $('device-note').textContent = shown(e.message);
  }
}

// A command as the server last told it, kept when it is the chosen device's; the
// oldest ones go beyond COMMANDS_MAX.
function keepCommand(command) {
  if (!command || !Number.isSafeInteger(command.Id)) return;
  if (devices.chosen === null || String(command.Device_Id) !== devices.chosen) return;
  devices.commands.set(command.Id, command);
  if (devices.commands.size > COMMANDS_MAX) {
    const ids = [...devices.commands.keys()].sort((a, b) => a - b);
    for (const id of ids.slice(0, ids.length - COMMANDS_MAX)) devices.commands.delete(id);
  }
}

// A `command` event: one step of a command's life. A device's count of queued commands
// changes with it: the devices are asked for again.
function commandChanged(command) {
  keepCommand(command);
  scheduleCommandsDraw();
  askDevicesAgain();
}

function scheduleCommandsDraw() {
  if (devices.commandsPending) return;
  devices.commandsPending = true;
  requestAnimationFrame(() => {
    devices.commandsPending = false;
    drawCommands();
  });
}

function recordButton(id) {
  const button = el('button', `record ${shown(id)}`, 'record-link');
  button.type = 'button';
  button.dataset.record = String(id);
  button.title = "this record's detail";
  return button;
}

// A command's life as its steps, each with its time and the record it went in or came
// back with: queued 10:00:00.000 -> sent 10:00:20.010 record 1311 -> completed ...
function lifeList(command) {
  const list = el('ol', undefined, 'life');
  const step = (word, time, record, extra) => {
    if (time === null || time === undefined) return;
    const item = document.createElement('li');
    item.appendChild(el('span', word, 'step'));
    item.appendChild(document.createTextNode(` ${localTime(time, false)} `));
    if (record !== null && record !== undefined) item.appendChild(recordButton(record));
    if (extra) item.appendChild(document.createTextNode(` ${shown(extra)}`));
    item.title = `${word} ${localTime(time)} (${zoneSaid()})`;
    list.appendChild(item);
  };
  step('queued', command.Queued, null);
  step('sent', command.Sent, command.Sent_In);
  step(command.State === 'failed' ? 'failed' : 'completed', command.Completed, command.Completed_By,
       command.Completed_Type);
  step('cancelled', command.Cancelled, null);
  step('expired', command.Expired, null);
  return list;
}

function commandRow(command) {
  const tr = document.createElement('tr');
  tr.dataset.id = String(command.Id);
  tr.dataset.state = shown(command.State);
  const cell = (text, className) => tr.appendChild(el('td', text, className));
  cell(String(command.Id), 'id');
  cell(shown(command.Command), 'command').title = shown(command.Command);
  cell(command.Process_Id === null || command.Process_Id === undefined ? '\u2013' : shown(command.Process_Id),
       'number');
  cell(shown(command.State), 'command-state');
  tr.appendChild(el('td', undefined, 'life')).appendChild(lifeList(command));
  cell(`${shown(command.Timeout)} s`, 'number');
  cell(`${shown(command.Resends_Left)} of ${shown(command.Resends)} left`, 'number');
  cell(shown(command.Queued_By), 'peer');
  const actions = tr.appendChild(el('td', undefined, 'actions'));
  if (command.State === 'queued') {
    const cancel = el('button', 'Cancel');
    cancel.type = 'button';
    cancel.dataset.cancel = String(command.Id);
    actions.appendChild(cancel);
  }
  return tr;
}

// Oldest first, as the server lists them. A row is made again only when its command
// changed, so that a row being pointed at (its Cancel button under the mouse) stays.
const commandRows = new Map();  // Id -> { shownAs: the command's JSON, row }

function drawCommands() {
  const ids = [...devices.commands.keys()].sort((a, b) => a - b);
  for (const id of commandRows.keys()) {
    if (!devices.commands.has(id)) commandRows.delete(id);
  }
  const rows = ids.map((id) => {
    const command = devices.commands.get(id);
    const shownAs = JSON.stringify(command);
    let kept = commandRows.get(id);
    if (!kept || kept.shownAs !== shownAs) {
      kept = { shownAs, row: commandRow(command) };
      commandRows.set(id, kept);
    }
    return kept.row;
  });
  const body = $('commands');
  let next = body.firstChild;
  for (const row of rows) {
    if (row === next) next = next.nextSibling;
    else body.insertBefore(row, next);
  }
  while (next) {
    const after = next.nextSibling;
    next.remove();
    next = after;
  }
  if (!$('commands-box').hidden && ids.length === 0) $('device-note').textContent = 'no command queued yet';
  else if ($('device-note').textContent === 'no command queued yet') $('device-note').textContent = '';
}

// The form's numbers go as numbers when they read as whole numbers, else as the text
// typed: the server says what it takes, and the page shows its reason.
function commandBody() {
  const body = { Command: $('queue-command').value };
  for (const [id, key] of [['queue-process-id', 'Process_Id'], ['queue-timeout', 'Timeout'],
                           ['queue-resends', 'Resends']]) {
    const text = $(id).value.trim();
    if (text !== '') body[key] = /^-?[0-9]{1,15}$/.test(text) ? Number(text) : text;
  }
  return body;
}

async function queueCommand() {
  const name = devices.chosen;
  if (name === null) return;
  const note = $('queue-note');
  const button = $('queue-send');
  button.disabled = true;
  note.textContent = 'queueing\u2026';
  note.dataset.refused = '';
  try {
    const command = await fetchJson(`/api/devices/${encodeURIComponent(name)}/commands`, 'POST', commandBody());
    if (devices.chosen !== name) return;
    note.textContent = `queued as command ${shown(command.Id)}`;
    $('queue-command').value = '';
    $('queue-process-id').value = '';
    keepCommand(command);
    scheduleCommandsDraw();
  } catch (e) {
    if (devices.chosen !== name) return;
    note.textContent = `refused: ${shown(e.message)}`;
    note.dataset.refused = 'yes';
  } finally {
    button.disabled = false;
  }
}

async function cancelCommand(id) {
  const name = devices.chosen;
  try {
    const command = await fetchJson(`/api/commands/${encodeURIComponent(id)}`, 'DELETE');
    keepCommand(command);
    scheduleCommandsDraw();
  } catch (e) {
    if (devices.chosen === name) $('device-note').textContent = `command ${shown(id)}: ${shown(e.message)}`;
  }
}

async function forgetDevice() {
  const name = devices.chosen;
  if (name === null) return;
  try {
    await fetchJson(`/api/devices/${encodeURIComponent(name)}`, 'DELETE');
    devices.byName.delete(name);
    scheduleDevicesDraw();
    go('devices');
  } catch (e) {
    if (devices.chosen === name) $('device-note').textContent = shown(e.message);
  }
}

// ---- Start ---------------------------------------------------------------------------

document.addEventListener('DOMContentLoaded', () => {
  openOnActivate($('tail'));
  openOnActivate($('records'));
  $('tail-pause').addEventListener('click', () => setPaused(!tail.paused));
  startDetail();
  startTable();
  startDevices();
  startViews();
  startLive();
});
