// Portico's page: the live tail from /events, the records table from /api/records, a
// record's detail from /api/records/ID and the counters, each asked with the page's token. Device texts are hostile: they
// reach the page only as text nodes (textContent), never as markup, and the characters
// that would hide or reorder what is shown are written visibly first.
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
window.addEventListener('hashchange', () => {
  if (!window.location.hash.startsWith('#token=')) return;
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

async function fetchJson(url) {
  const response = await fetch(url, { cache: 'no-store', headers: withToken({ Accept: 'application/json' }) });
  const body = await response.json().catch(() => ({ error: `${response.status} ${response.statusText}` }));
  if (response.status === 401) showTokenNeeded();
  if (!response.ok) throw new Error(body.error || `${response.status} ${response.statusText}`);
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

// ---- Start ---------------------------------------------------------------------------

document.addEventListener('DOMContentLoaded', () => {
  openOnActivate($('tail'));
  openOnActivate($('records'));
  $('tail-pause').addEventListener('click', () => setPaused(!tail.paused));
  startDetail();
  startTable();
  startLive();
});
