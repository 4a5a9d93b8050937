// Portico's page: the live tail from /events, the records table from /api/records (and its
// exports), a record's detail from /api/records/ID and the counters; the devices from
// /api/devices and a device's command queue, where commands are queued and cancelled; the
// refused and lost requests from /api/rejections; each asked with the page's token. What
// is shown (the view, the filters, the page of results, the open record) is held in the
// address, so that a link reproduces it and Back goes back. Device texts (and a command's text, which any holder of the token wrote)
// are hostile: they reach the page only as text nodes (textContent), never as markup, and
// the characters that would hide or reorder what is shown are written visibly first.
'use strict';

const TAIL_ROWS = 200;
const PAGE_ROWS = 50;
const MESSAGE_TYPES = ['None', 'Read_Card', 'I_Am_Here', 'Log_Record', 'Completed'];

const $ = (id) => document.getElementById(id);

// ---- The page's two languages ----------------------------------------------------------

// Every text the page itself writes, in English and Turkish, by key; "{name}" is filled in
// by t(). The page is Turkish when the browser asks for Turkish before English, or when the
// viewer chose it with the TR | EN switch (kept in localStorage). Device texts, the
// protocol's names (Session_Id, Read_Card) and the server's own messages are not
// translated.
const TEXTS = {
  en: {
    'views': 'Views', 'language': 'Language',
    'view.records': 'Records', 'view.devices': 'Devices', 'view.refused': 'Refused',
    'count.answered': 'Answered', 'count.rejected': 'Rejected', 'count.lost': 'Lost', 'count.undeciphered': 'Undeciphered',
    'count.not_stored': 'Not stored',
    'state.connecting': 'connecting', 'state.live': 'live', 'state.reconnecting': 'reconnecting',
    'state.retry': 'disconnected, trying again in {s} s',
    'token.needed': 'this page needs its token: open it with the address the server printed, or from the window',
    'live.title': 'Live', 'live.pause': 'Pause', 'live.resume': 'Resume', 'live.paused': 'paused',
    'live.skipped': '{n} left out in bursts',
    'col.id': 'Id', 'col.time': 'Time', 'col.time.zone': 'Time ({zone})', 'col.peer': 'Peer',
    'col.device': 'Device', 'col.session': 'Session', 'col.type': 'Type', 'col.card': 'Card',
    'col.status': 'Status', 'col.params': 'User parameters',
    'col.time.hint': 'in the browser\'s zone, {zone}; the detail shows UTC too',
    'records.title': 'Records', 'records.none': 'no record matches',
    'row.title': 'port {port}, reader {reader}, event {event}',
    'export.group': 'Export', 'export.csv': 'Export CSV', 'export.jsonl': 'JSON lines', 'export.har': 'HAR',
    'export.csv.hint': 'every record the filters select, one row each with the store\'s columns; a cell ' +
                       'that begins with = + - @, a tab or a CR starts with \' so that no spreadsheet runs it',
    'export.jsonl.hint': 'every record the filters select, one JSON object a line',
    'export.har.hint': 'every record the filters select as HAR 1.2, with the raw request where it was captured',
    'export.fetching': 'downloading {name}\u2026', 'export.done': '{name}: {size}',
    'export.failed': '{name}: {why}', 'export.missing': 'this server has no export yet (404)',
    'filter.any': 'any', 'filter.peer': 'Peer', 'filter.from': 'From', 'filter.to': 'To', 'filter.text': 'Text',
    'filter.find': 'Find', 'filter.clear': 'Clear', 'filter.text.placeholder': 'parameters, Session_Id',
    'filter.device.hint': 'the device\'s number, equal (0: the requests that carry none)',
    'filter.session.hint': 'the Session_Ids that begin with this text, letter case as sent',
    'filter.card.hint': 'the card number, equal, in decimal',
    'filter.type.hint': 'the request\'s Message_Type, equal',
    'filter.peer.hint': 'the sender\'s address, equal (127.0.0.1, ::1)',
    'filter.from.hint': 'received at this time or later, in the browser\'s zone ({zone}); ' +
                        'the field shows the browser\'s own format: {format}',
    'filter.to.hint': 'received before this time, in the browser\'s zone ({zone}); ' +
                      'the field shows the browser\'s own format: {format}',
    'filter.text.hint': 'found in the user parameters (names and values) or in the Session_Id; ' +
                        'ASCII letters of either case alike, any other character only as itself',
    'date.y': 'yyyy', 'date.m': 'mm', 'date.d': 'dd', 'date.h': 'hh', 'date.min': 'mm', 'date.ampm': 'AM/PM',
    'legend.title': 'Row colours', 'legend.failed': 'not answered 200',
    'legend.undeciphered': 'a block or part not deciphered', 'legend.notice': 'a notice (point at the row)',
    'legend.open': 'the record open',
    'legend.command_failed': 'failed or expired', 'legend.command_cancelled': 'cancelled (greyed)',
    'legend.chosen': 'the device chosen (in the list)',
    'page.newer': 'Newer', 'page.older': 'Older',
    'devices.title': 'Devices', 'devices.zone': 'times in {zone}', 'devices.none': 'no device heard from yet',
    'dcol.state': 'State', 'dcol.device': 'Device', 'dcol.seen': 'Last seen', 'dcol.heartbeat': 'Heartbeat',
    'dcol.clock': 'Clock', 'dcol.requests': 'Requests', 'dcol.queued': 'Queued',
    'device.records': 'Records', 'device.records.hint': 'this device\'s records', 'device.forget': 'Forget',
    'device.title': 'Device {name}', 'close': 'Close',
    'device.bad_name': 'no device is named so: a device is its Device_Id, or "peer:" and its address',
    'device.by_peer': 'this device sends no Device_Id, so it is known by its address alone; commands ' +
                      'are queued for a Device_Id, and it cannot take any',
    'device.first_seen': '{last} ({zone}); first seen {first}',
    'dstate.online': 'online', 'dstate.late': 'late', 'dstate.offline': 'offline',
    'dstate.forgotten': 'forgotten', 'dstate.unheard': 'not heard from',
    'seen.now': 'just now', 'seen.ago': '{span} ago',
    'unit.s': 's', 'unit.min': 'min', 'unit.h': 'h', 'unit.d': 'd',
    'clock.in_step': 'in step', 'clock.ahead': 'ahead', 'clock.behind': 'behind',
    'queue.command': 'Command', 'queue.none': 'none', 'queue.servers': 'server\'s', 'queue.send': 'Queue',
    'queue.queueing': 'queueing\u2026', 'queue.queued': 'queued as command {id}', 'queue.refused': 'refused: {why}',
    'queue.empty': 'no command queued yet', 'queue.cancel': 'Cancel', 'queue.cancel_failed': 'command {id}: {why}',
    'queue.left': '{left} of {all} left',
    'ccol.life': 'Life', 'ccol.by': 'Queued by',
    'step.queued': 'queued', 'step.sending': 'sending', 'step.sent': 'sent', 'step.completed': 'completed',
    'step.failed': 'failed', 'step.cancelled': 'cancelled', 'step.expired': 'expired',
    'command.record': 'record {id}', 'command.record.hint': 'this record\'s detail',
    'refused.title': 'Refused and lost requests', 'rcol.kind': 'Kind', 'rcol.reason': 'Reason',
    'kind.rejected': 'refused', 'kind.lost': 'lost', 'refused.none': 'no request refused or lost',
    'refused.missing': 'this server does not list refused requests yet (404)',
    'detail.title': 'Record {id}', 'detail.request': 'Request', 'detail.record': 'Decoded record',
    'detail.reply': 'Reply sent', 'detail.raw': 'Raw request', 'detail.none': 'none',
    'detail.failed': 'none (its handling failed)', 'detail.notice': 'Notice: {text}',
    'detail.local_utc': '{local} ({zone}); {utc} UTC',
    'detail.download': 'Download raw request', 'detail.curl': 'Copy as curl',
    'detail.replay': 'Copy as portico-device --replay',
    'detail.download.hint': 'the request\'s bytes as captured, as record-{id}.http',
    'detail.curl.hint': 'a curl command that sends this request again (from the raw request when captured)',
    'detail.replay.hint': 'the commands that download the raw request and send it again with portico-device',
    'detail.not_captured_hint': 'only a captured request can be downloaded or replayed (--capture)',
    'copy.done': 'copied: {what}', 'copy.manual': 'select the text below and copy it: {what}',
    'copy.rebuilt': 'rebuilt from the record, not captured: the device\'s own bytes (a block, an ' +
                    'enciphered part) may have differed',
    'copy.host': 'DEVICE-PORT-HOST:PORT stands for the address of the server\'s device port',
    'copy.token': 'set PORTICO_TOKEN to the page\'s token (its file is named at start)',
    'raw.first_of': 'the first {shown} of {total} bytes', 'raw.first': 'the first {shown} bytes',
    'raw.latin1': 'not UTF-8: each byte shown as the character of its code',
    'raw.not_captured': 'not captured (start the server with --capture to keep raw requests)',
  },
  tr: {
    'views': 'Görünümler', 'language': 'Dil',
    'view.records': 'Kayıtlar', 'view.devices': 'Cihazlar', 'view.refused': 'Reddedilen',
    'count.answered': 'Yanıtlanan', 'count.rejected': 'Reddedilen', 'count.lost': 'Kaybolan', 'count.undeciphered': 'Çözülemeyen',
    'count.not_stored': 'Saklanmayan',
    'state.connecting': 'bağlanıyor', 'state.live': 'canlı', 'state.reconnecting': 'yeniden bağlanıyor',
    'state.retry': 'bağlantı koptu, {s} sn sonra yeniden denenecek',
    'token.needed': 'bu sayfa anahtarını (token) istiyor: sayfayı sunucunun yazdığı adresle ya da pencereden açın',
    'live.title': 'Canlı', 'live.pause': 'Duraklat', 'live.resume': 'Sürdür', 'live.paused': 'duraklatıldı',
    'live.skipped': 'yoğunlukta {n} kayıt atlandı',
    'col.id': 'No', 'col.time': 'Zaman', 'col.time.zone': 'Zaman ({zone})', 'col.peer': 'Gönderen',
    'col.device': 'Cihaz', 'col.session': 'Oturum', 'col.type': 'Tür', 'col.card': 'Kart',
    'col.status': 'Durum', 'col.params': 'Kullanıcı parametreleri',
    'col.time.hint': 'tarayıcının saat diliminde, {zone}; ayrıntıda UTC de yazar',
    'records.title': 'Kayıtlar', 'records.none': 'eşleşen kayıt yok',
    'row.title': 'port {port}, okuyucu {reader}, olay {event}',
    'export.group': 'Dışa aktar', 'export.csv': 'CSV indir', 'export.jsonl': 'JSON satırları', 'export.har': 'HAR',
    'export.csv.hint': 'süzgeçlerin seçtiği bütün kayıtlar, her biri deponun sütunlarıyla bir satır; = + - @, ' +
                       'sekme ya da CR ile başlayan hücrenin başına \' yazılır, hesap tablosu onu formül diye çalıştırmaz',
    'export.jsonl.hint': 'süzgeçlerin seçtiği bütün kayıtlar, satır başına bir JSON nesnesi',
    'export.har.hint': 'süzgeçlerin seçtiği bütün kayıtlar HAR 1.2 olarak, yakalandıysa ham isteğiyle',
    'export.fetching': '{name} indiriliyor\u2026', 'export.done': '{name}: {size}',
    'export.failed': '{name}: {why}', 'export.missing': 'bu sunucuda henüz dışa aktarma yok (404)',
    'filter.any': 'hepsi', 'filter.peer': 'Gönderen', 'filter.from': 'Başlangıç', 'filter.to': 'Bitiş',
    'filter.text': 'Metin', 'filter.find': 'Bul', 'filter.clear': 'Temizle',
    'filter.text.placeholder': 'parametre, Session_Id',
    'filter.device.hint': 'cihazın numarası, tam eşit (0: numara göndermeyen istekler)',
    'filter.session.hint': 'bu metinle başlayan Session_Id\'ler; büyük ve küçük harf gönderildiği gibi',
    'filter.card.hint': 'kart numarası, tam eşit, onluk',
    'filter.type.hint': 'isteğin Message_Type değeri, tam eşit',
    'filter.peer.hint': 'gönderenin adresi, tam eşit (127.0.0.1, ::1)',
    'filter.from.hint': 'bu zamanda ya da sonra alınanlar, tarayıcının saat diliminde ({zone}); ' +
                        'alan tarayıcının kendi biçimini gösterir: {format}',
    'filter.to.hint': 'bu zamandan önce alınanlar, tarayıcının saat diliminde ({zone}); ' +
                      'alan tarayıcının kendi biçimini gösterir: {format}',
    'filter.text.hint': 'kullanıcı parametrelerinde (ad ve değer) ya da Session_Id\'de geçen metin; ASCII ' +
                        'harflerde büyük küçük fark etmez, öteki karakterler yalnız kendileriyle eşleşir',
    'date.y': 'yyyy', 'date.m': 'aa', 'date.d': 'gg', 'date.h': 'ss', 'date.min': 'dd', 'date.ampm': 'ÖÖ/ÖS',
    'legend.title': 'Satır renkleri', 'legend.failed': '200 ile yanıtlanmadı',
    'legend.undeciphered': 'bir blok ya da parça çözülemedi', 'legend.notice': 'bir uyarı var (satırın üstüne gelin)',
    'legend.open': 'açık kayıt',
    'legend.command_failed': 'başarısız ya da süresi doldu', 'legend.command_cancelled': 'iptal edildi (soluk)',
    'legend.chosen': 'seçili cihaz (listede)',
    'page.newer': 'Daha yeni', 'page.older': 'Daha eski',
    'devices.title': 'Cihazlar', 'devices.zone': 'zamanlar {zone} diliminde', 'devices.none': 'henüz hiçbir cihaz duyulmadı',
    'dcol.state': 'Durum', 'dcol.device': 'Cihaz', 'dcol.seen': 'Son görülme', 'dcol.heartbeat': 'Nabız',
    'dcol.clock': 'Saat', 'dcol.requests': 'İstekler', 'dcol.queued': 'Kuyrukta',
    'device.records': 'Kayıtlar', 'device.records.hint': 'bu cihazın kayıtları', 'device.forget': 'Unut',
    'device.title': 'Cihaz {name}', 'close': 'Kapat',
    'device.bad_name': 'böyle adlı cihaz olamaz: bir cihaz Device_Id\'sidir ya da "peer:" ve adresidir',
    'device.by_peer': 'bu cihaz Device_Id göndermiyor, yalnız adresiyle biliniyor; komutlar bir Device_Id ' +
                      'için kuyruğa girer, bu cihaz komut alamaz',
    'device.first_seen': '{last} ({zone}); ilk görülme {first}',
    'dstate.online': 'çevrimiçi', 'dstate.late': 'gecikmiş', 'dstate.offline': 'çevrimdışı',
    'dstate.forgotten': 'unutuldu', 'dstate.unheard': 'hiç duyulmadı',
    'seen.now': 'az önce', 'seen.ago': '{span} önce',
    'unit.s': 'sn', 'unit.min': 'dk', 'unit.h': 'sa', 'unit.d': 'g',
    'clock.in_step': 'uyumlu', 'clock.ahead': 'ileri', 'clock.behind': 'geri',
    'queue.command': 'Komut', 'queue.none': 'yok', 'queue.servers': 'sunucunun', 'queue.send': 'Kuyruğa ekle',
    'queue.queueing': 'kuyruğa ekleniyor\u2026', 'queue.queued': '{id} numaralı komut olarak kuyrukta',
    'queue.refused': 'reddedildi: {why}', 'queue.empty': 'kuyrukta henüz komut yok', 'queue.cancel': 'İptal',
    'queue.cancel_failed': 'komut {id}: {why}', 'queue.left': '{all} hakkın {left} tanesi kaldı',
    'ccol.life': 'Geçmiş', 'ccol.by': 'Ekleyen',
    'step.queued': 'kuyrukta', 'step.sending': 'gönderiliyor', 'step.sent': 'gönderildi',
    'step.completed': 'tamamlandı', 'step.failed': 'başarısız', 'step.cancelled': 'iptal edildi',
    'step.expired': 'süresi doldu',
    'command.record': 'kayıt {id}', 'command.record.hint': 'bu kaydın ayrıntısı',
    'refused.title': 'Reddedilen ve kaybolan istekler', 'rcol.kind': 'Tür', 'rcol.reason': 'Neden',
    'kind.rejected': 'reddedildi', 'kind.lost': 'kayboldu', 'refused.none': 'reddedilen ya da kaybolan istek yok',
    'refused.missing': 'bu sunucu reddedilen istekleri henüz listelemiyor (404)',
    'detail.title': 'Kayıt {id}', 'detail.request': 'İstek', 'detail.record': 'Çözümlenen kayıt',
    'detail.reply': 'Gönderilen yanıt', 'detail.raw': 'Ham istek', 'detail.none': 'yok',
    'detail.failed': 'yok (işlenirken hata oldu)', 'detail.notice': 'Uyarı: {text}',
    'detail.local_utc': '{local} ({zone}); {utc} UTC',
    'detail.download': 'Ham isteği indir', 'detail.curl': 'curl komutu olarak kopyala',
    'detail.replay': 'portico-device --replay olarak kopyala',
    'detail.download.hint': 'isteğin yakalandığı gibi baytları, record-{id}.http olarak',
    'detail.curl.hint': 'bu isteği yeniden gönderen bir curl komutu (yakalandıysa ham istekten)',
    'detail.replay.hint': 'ham isteği indirip portico-device ile yeniden gönderen komutlar',
    'detail.not_captured_hint': 'yalnız yakalanmış bir istek indirilip yeniden gönderilebilir (--capture)',
    'copy.done': 'kopyalandı: {what}', 'copy.manual': 'aşağıdaki metni seçip kopyalayın: {what}',
    'copy.rebuilt': 'yakalanmadığı için kayıttan yeniden kuruldu: cihazın gönderdiği baytlar (bir blok, ' +
                    'şifreli bir parça) farklı olabilir',
    'copy.host': 'DEVICE-PORT-HOST:PORT yerine sunucunun cihaz portunun adresini yazın',
    'copy.token': 'PORTICO_TOKEN değişkenine sayfanın anahtarını verin (dosyası açılışta yazılır)',
    'raw.first_of': '{total} baytın ilk {shown} baytı', 'raw.first': 'ilk {shown} bayt',
    'raw.latin1': 'UTF-8 değil: her bayt kendi kodunun karakteriyle gösteriliyor',
    'raw.not_captured': 'yakalanmadı (ham istekleri saklamak için sunucuyu --capture ile başlatın)',
  },
};

const LANGUAGE_KEY = 'portico-language';

// The viewer's choice when there is one, else the first of the browser's languages that
// the page has.
function chooseLanguage() {
  try {
    const kept = localStorage.getItem(LANGUAGE_KEY);
    if (kept === 'tr' || kept === 'en') return kept;
  } catch (e) {
    // Storage refused: the browser's languages decide.
  }
  const asked = navigator.languages && navigator.languages.length > 0 ? navigator.languages : [navigator.language];
  for (const tag of asked) {
    const primary = String(tag || '').toLowerCase().split('-')[0];
    if (primary === 'tr' || primary === 'en') return primary;
  }
  return 'en';
}

const language = chooseLanguage();

function t(key, values = {}) {
  const text = TEXTS[language][key] ?? TEXTS.en[key] ?? key;
  return text.replace(/\{([a-z]+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}

// The format the browser's own date and time fields show, in the page's letters:
// "gg.aa.yyyy ss:dd" for a Turkish browser, "mm/dd/yyyy, hh:mm AM/PM" for an American one.
function dateFieldFormat() {
  const format = new Intl.DateTimeFormat(navigator.language || undefined, {
    year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit',
  });
  const letters = { year: t('date.y'), month: t('date.m'), day: t('date.d'), hour: t('date.h'),
                    minute: t('date.min'), dayPeriod: t('date.ampm') };
  return format.formatToParts(new Date(2026, 11, 15, 10, 11)).map((part) => (
    part.type in letters ? letters[part.type] : part.value.replace(/[\u200e\u200f\u202f]/g, ' '))).join('');
}

// The page's fixed texts in the chosen language: each element's data-t key gives its text,
// data-t-title its title, data-t-placeholder its placeholder, data-t-aria its label.
function applyTexts() {
  document.documentElement.lang = language;
  const zone = zoneSaid();
  const format = dateFieldFormat();
  for (const node of document.querySelectorAll('[data-t]')) node.textContent = t(node.dataset.t);
  for (const node of document.querySelectorAll('[data-t-title]')) {
    node.title = t(node.dataset.tTitle, { zone, format });
  }
  for (const node of document.querySelectorAll('[data-t-placeholder]')) node.placeholder = t(node.dataset.tPlaceholder);
  for (const node of document.querySelectorAll('[data-t-aria]')) node.setAttribute('aria-label', t(node.dataset.tAria));
  for (const node of document.querySelectorAll('th.time-head')) {
    node.textContent = t('col.time.zone', { zone: zoneOffset() });
    node.title = t('col.time.hint', { zone });
  }
  for (const node of document.querySelectorAll('.date-format')) node.textContent = format;
  for (const name of ['tr', 'en']) $(`lang-${name}`).setAttribute('aria-pressed', String(name === language));
}

// The switch keeps the choice and shows the page again in it: what is shown is in the
// address, so the page comes back as it was.
function startLanguages() {
  for (const name of ['tr', 'en']) {
    $(`lang-${name}`).addEventListener('click', () => {
      if (name === language) return;
      try {
        localStorage.setItem(LANGUAGE_KEY, name);
      } catch (e) {
        return;
      }
      window.location.reload();
    });
  }
  applyTexts();
}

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

// The same instant in UTC: "2026-12-15 07:11:12.345".
function utcTime(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return shown(iso);
  return d.toISOString().replace('T', ' ').replace('Z', '');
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
  if (record.Notice) tr.classList.add('notice');
  if (String(record.Id) === detailShown) tr.classList.add('open');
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
  tr.title = record.Notice ? shown(record.Notice)
                           : t('row.title', { port: record.Peer_Port, reader: record.Reader_Num, event: record.Log_Event });
  return tr;
}

function openOnActivate(tbody) {
  const open = (event) => {
    const tr = event.target.closest('tr');
    if (tr && tr.dataset.id) openRecord(tr.dataset.id);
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
  $('count-lost').textContent = String(c.lost ?? 0);
  rejectedCounted(c.rejected + (c.lost || 0));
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
  $('tail-note').textContent = tail.skipped > 0 ? t('live.skipped', { n: tail.skipped }) : '';
}

function setPaused(paused) {
  tail.paused = paused;
  const button = $('tail-pause');
  button.textContent = paused ? t('live.resume') : t('live.pause');
  button.setAttribute('aria-pressed', String(paused));
  if (paused) {
    $('tail-note').textContent = t('live.paused');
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
  if (!response.ok) {
    const error = new Error((body && body.error) || `${response.status} ${response.statusText}`);
    error.status = response.status;
    throw error;
  }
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
  showState('lost', t('state.retry', { s: Math.round(delay / 1000) }));
  setTimeout(startLive, delay);
}

// The live tail's request while the page is shown. A page the browser keeps aside (the
// back-forward cache, on leaving it) gives its connection back: a browser opens at most six
// to one server, and pages kept aside with theirs would leave none for the next page.
let liveAbort = null;
let liveHidden = false;

function liveBroken() {
  if (liveHidden) return;
  showState('lost', t('state.reconnecting'));
  setTimeout(startLive, streamRetryMs);
}

window.addEventListener('pagehide', () => {
  liveHidden = true;
  if (liveAbort) liveAbort.abort();
});
window.addEventListener('pageshow', (event) => {
  if (!event.persisted) return;
  liveHidden = false;
  startLive();
});

async function startLive() {
  let response;
  liveAbort = new AbortController();
  try {
    response = await fetch('/events', {
      cache: 'no-store', signal: liveAbort.signal, headers: withToken({ Accept: 'text/event-stream' }),
    });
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
  showState('live', t('state.live'));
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
  query: new URLSearchParams(),  // the filters, as /api/records takes them
  before: null,                  // the page shown: records before this Id (null: newest)
  newer: [],                     // the "before" of each page passed on the way to this one
};

// "YYYY-MM-DDTHH:MM" local, as a datetime-local field holds it, as the same UTC prefix.
function utcPrefix(local) {
  const d = new Date(local);
  return Number.isNaN(d.getTime()) ? '' : d.toISOString().slice(0, 16);
}

// The other way: a UTC prefix "YYYY-MM-DDTHH:MM" as a datetime-local field's local value;
// '' for any other text (a link may hold a shorter prefix, which the field cannot show).
function localFieldValue(prefix) {
  if (!/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}$/.test(prefix || '')) return '';
  const d = new Date(`${prefix}:00Z`);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// The filter fields and the names /api/records takes them under.
const FILTER_FIELDS = [
  ['filter-device-id', 'device_id', true], ['filter-session-id', 'session_id', false],
  ['filter-card-id', 'card_id', true], ['filter-message-type', 'message_type', false],
  ['filter-peer', 'peer', true], ['filter-from', 'from', false], ['filter-to', 'to', false],
  ['filter-text', 'text', false],
];

function readFilters() {
  const query = new URLSearchParams();
  for (const [id, name, trimmed] of FILTER_FIELDS) {
    let value = trimmed ? $(id).value.trim() : $(id).value;
    if ((name === 'from' || name === 'to') && value !== '') value = utcPrefix(value);
    if (value !== '') query.set(name, value);
  }
  return query;
}

function fillFilters(query) {
  for (const [id, name] of FILTER_FIELDS) {
    const value = query.get(name) ?? '';
    if (name === 'from' || name === 'to') $(id).value = localFieldValue(value);
    else if ($(id).tagName === 'SELECT') $(id).value = [...$(id).options].some((o) => o.value === value) ? value : '';
    else $(id).value = value;
  }
}

async function loadRecords() {
  const query = new URLSearchParams(table.query);
  query.set('limit', String(PAGE_ROWS));
  if (table.before !== null) query.set('before', String(table.before));
  const note = $('records-note');
  const asked = query.toString();
  table.asked = asked;
  try {
    const page = await fetchJson(`/api/records?${query}`);
    if (table.asked !== asked) return;  // the address changed meanwhile
    $('records').replaceChildren(...page.records.map((record) => rowElement(record)));
    const last = page.records[page.records.length - 1];
    $('page-older').disabled = !page.more;
    $('page-older').dataset.before = last ? String(last.Id) : '';
    $('page-newer').disabled = table.before === null;
    note.textContent = page.records.length === 0 ? t('records.none') : '';
  } catch (e) {
    if (table.asked !== asked) return;
    $('records').replaceChildren();
    note.textContent = shown(e.message);
  }
}

function startTable() {
  $('filters').addEventListener('submit', (event) => {
    event.preventDefault();
    navigate({ view: 'records', query: readFilters(), before: null }, [], true);
  });
  $('filters').addEventListener('reset', () => {
    // The fields are cleared after this handler.
    setTimeout(() => navigate({ view: 'records', query: new URLSearchParams(), before: null }, [], true), 0);
  });
  $('page-older').addEventListener('click', () => {
    const older = Number($('page-older').dataset.before);
    if (!Number.isSafeInteger(older) || older < 1) return;
    navigate({ before: older }, [...table.newer, table.before]);
  });
  $('page-newer').addEventListener('click', () => {
    if (table.before === null) return;
    // A page reached from a link has no way back recorded: Newer goes to the newest.
    const stack = [...table.newer];
    const before = stack.length > 0 ? stack.pop() : null;
    navigate({ before }, stack);
  });
  for (const [button, kind] of [['export-csv', 'csv'], ['export-jsonl', 'jsonl'], ['export-har', 'har']]) {
    $(button).addEventListener('click', () => exportRecords(kind));
  }
}

// ---- Downloads -----------------------------------------------------------------------

// Where the page needs its token, a download is fetched with it and saved from the
// answer's bytes; else a plain link does it (the browser streams it to the file, however
// long it is).
async function download(url, name, note) {
  if (!pageToken || !(await askReadsNeedToken())) {
    const link = el('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    note.textContent = '';
    return;
  }
  note.textContent = t('export.fetching', { name });
  try {
    const response = await fetch(url, { cache: 'no-store', headers: withToken({}) });
    if (response.status === 401) showTokenNeeded();
    if (!response.ok) {
      const body = await response.json().catch(() => null);
      const why = response.status === 404 && !(body && body.error) ? t('export.missing')
        : (body && body.error) || `${response.status} ${response.statusText}`;
      note.textContent = t('export.failed', { name, why: shown(why) });
      return;
    }
    const blob = await response.blob();
    const link = el('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    // The browser has taken the bytes once the click is handled.
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
    note.textContent = t('export.done', { name, size: byteSize(blob.size) });
  } catch (e) {
    note.textContent = t('export.failed', { name, why: shown(e.message) });
  }
}

function byteSize(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
}

// What the filters select, as /api/records takes them (the page shown and its length
// aside: an export holds every record that matches).
function exportRecords(kind) {
  const query = table.query.toString();
  download(`/api/records.${kind}${query ? `?${query}` : ''}`, `portico-records.${kind}`, $('export-note'));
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
  const table = el('table', undefined, 'fields');
  for (const [key, value] of entries) {
    const tr = document.createElement('tr');
    tr.appendChild(el('th', shown(key)));
    const td = document.createElement('td');
    td.appendChild(valueNode(value));
    tr.appendChild(td);
    table.appendChild(tr);
  }
  return table;
}

// Shown in sections of their own (the notice above all), not among the request's fields.
const DETAIL_APART = new Set(['User_Params', 'Record', 'Reply', 'Raw_Request', 'Raw_Request_Error', 'Notice']);

// The request's fields: the detail's own keys. The decoded record then shows only what
// they do not, so that each field is shown once.
function fieldEntries(detail) {
  return Object.entries(detail).filter(([key]) => !DETAIL_APART.has(key)).map(([key, value]) => {
    if (key === 'Time_Received') {
      return [key, t('detail.local_utc', { local: localTime(value), zone: zoneSaid(), utc: utcTime(value) })];
    }
    if (key === 'Message_Type') return [key, `${value} ${messageTypeName(value)}`];
    return [key, value];
  });
}

function recordEntries(detail) {
  return Object.entries(detail.Record).filter(([key]) => !(key in detail));
}

function paramsTable(params) {
  if (!Array.isArray(params) || params.length === 0) return el('p', t('detail.none'), 'note');
  const table = el('table', undefined, 'fields');
  for (const pair of params) {
    const tr = document.createElement('tr');
    tr.appendChild(el('th', shown(Array.isArray(pair) ? pair[0] : pair)));
    tr.appendChild(el('td', shown(Array.isArray(pair) ? pair[1] : '')));
    table.appendChild(tr);
  }
  return table;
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
      parts.push(raw.Total_Bytes !== null ? t('raw.first_of', { shown: raw.Shown_Bytes, total: raw.Total_Bytes })
                                          : t('raw.first', { shown: raw.Shown_Bytes }));
    }
    if (raw.Bytes_As === 'latin-1') parts.push(t('raw.latin1'));
    note.textContent = parts.join('; ');
  } else if (detail.Raw_Request_Error) {
    note.textContent = shown(detail.Raw_Request_Error);
  } else {
    note.textContent = t('raw.not_captured');
  }
}

let detailShown = null;   // the Id (text) of the record whose detail is open
let detailRecord = null;  // its detail once it came

function markOpenRows() {
  for (const body of ['tail', 'records']) {
    for (const row of $(body).rows) row.classList.toggle('open', row.dataset.id === detailShown);
  }
}

async function showDetail(id) {
  detailShown = id;
  detailRecord = null;
  markOpenRows();
  const panel = $('detail');
  panel.hidden = false;
  $('detail-title').textContent = t('detail.title', { id: shown(id) });
  $('detail-error').hidden = true;
  $('detail-notice').hidden = true;
  $('detail-copy').hidden = true;
  for (const button of ['detail-download', 'detail-curl', 'detail-replay']) $(button).disabled = true;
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
  if (detailShown !== id) return;  // another row was opened meanwhile
  detailRecord = detail;
  if (detail.Notice) {
    $('detail-notice').textContent = t('detail.notice', { text: shown(detail.Notice) });
    $('detail-notice').hidden = false;
  }
  $('detail-fields').replaceChildren(keyValueTable(fieldEntries(detail)));
  $('detail-params').replaceChildren(paramsTable(detail.User_Params));
  $('detail-record').replaceChildren(detail.Record === null || typeof detail.Record !== 'object'
    ? el('p', detail.Record === null ? t('detail.failed') : shown(detail.Record), 'note')
    : keyValueTable(recordEntries(detail)));
  $('detail-reply').textContent = shownBlock(detail.Reply);
  showRaw(detail);
  const captured = Boolean(detail.Captured && detail.Raw_Request);
  $('detail-download').hidden = !captured;
  $('detail-replay').hidden = !captured;
  $('detail-download').disabled = !captured;
  $('detail-replay').disabled = !captured;
  $('detail-curl').disabled = false;
  $('detail-download').title = t('detail.download.hint', { id: shown(id) });
}

function closeDetail() {
  if (detailShown === null) return;
  detailShown = null;
  detailRecord = null;
  $('detail').hidden = true;
  markOpenRows();
}

// Opening and closing a record are steps in the browser's history.
function openRecord(id) {
  navigate({ record: String(id) });
}

// A copied command: put on the clipboard where the browser lets the page (a page not
// served over loopback or HTTPS may not), and shown in the detail in any case, with what
// the reader must know about it.
async function copyText(text, what, notes) {
  const box = $('detail-copy');
  const area = $('detail-copy-text');
  area.value = text;
  box.hidden = false;
  let copied = false;
  try {
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch (e) {
    area.focus();
    area.select();
    try {
      copied = document.execCommand('copy');
    } catch (ignored) {
      copied = false;
    }
  }
  $('detail-copy-note').textContent = [t(copied ? 'copy.done' : 'copy.manual', { what }), ...notes].join('; ');
}

// Whether this server wants the token for reads (a page on an address other than
// loopback): the replay command then says to send it. Asked once, without the token.
let readsNeedToken = null;
function askReadsNeedToken() {
  if (readsNeedToken === null) {
    readsNeedToken = fetch('/api/counters', { cache: 'no-store' }).then((r) => r.status === 401, () => false);
  }
  return readsNeedToken;
}

async function copyReplay() {
  const detail = detailRecord;
  if (!detail) return;
  const id = detail.Id;
  const file = `record-${id}.http`;
  const notes = [];
  const origin = `${window.location.protocol}//${window.location.host}`;
  const auth = await askReadsNeedToken() ? ' -H "Authorization: Bearer $PORTICO_TOKEN"' : '';
  if (auth) notes.push(t('copy.token'));
  const request = detail.Raw_Request ? parseRawRequest(detail.Raw_Request) : null;
  const host = request ? deviceHost(request.headers) : null;
  if (!host) notes.push(t('copy.host'));
  const command = `curl -fsS${auth} -o ${shellQuote(file)} ${shellQuote(`${origin}/api/records/${id}/raw`)} && ` +
                  `portico-device --url ${shellQuote(`http://${host || DEVICE_HOST_PLACEHOLDER}`)} --replay ${shellQuote(file)}`;
  copyText(command, t('detail.replay'), notes);
}

function copyCurl() {
  const detail = detailRecord;
  if (!detail) return;
  const built = curlCommand(detail);
  const notes = [];
  if (built.rebuilt) notes.push(t('copy.rebuilt'));
  if (built.placeholder) notes.push(t('copy.host'));
  copyText(built.command, t('detail.curl'), notes);
}

function startDetail() {
  $('detail-close').addEventListener('click', () => navigate({ record: null }));
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !$('detail').hidden) $('detail-close').click();
  });
  $('detail-download').addEventListener('click', () => {
    if (detailRecord) download(`/api/records/${detailRecord.Id}/raw`, `record-${detailRecord.Id}.http`, $('detail-copy-note'));
    $('detail-copy').hidden = false;
    $('detail-copy-text').hidden = true;
  });
  $('detail-curl').addEventListener('click', () => {
    $('detail-copy-text').hidden = false;
    copyCurl();
  });
  $('detail-replay').addEventListener('click', () => {
    $('detail-copy-text').hidden = false;
    copyReplay();
  });
}

// ---- A request as a command line ------------------------------------------------------

const DEVICE_HOST_PLACEHOLDER = 'DEVICE-PORT-HOST:PORT';

// Characters a device could use to make a command look like another: written as escapes.
const SHELL_HIDDEN = /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u2028\u2029\u202a-\u202e\u2060-\u2069\ufeff]/;

// Text as one shell word that a POSIX shell (bash, zsh) reads back to the same bytes:
// bare when it is plain, in single quotes otherwise ('\'' for a quote), and as $'...'
// with \xHH escapes when it holds control or invisible characters or, in a request read
// as Latin-1 (bytes that are not UTF-8), bytes above 127, which a clipboard's text could
// not carry as themselves.
function shellQuote(text, latin1 = false) {
  if (/^[A-Za-z0-9_\/.:=@%+,-]+$/.test(text)) return text;
  const needsEscapes = [...text].some((c) => SHELL_HIDDEN.test(c) || (latin1 && c.charCodeAt(0) > 0x7f));
  if (!needsEscapes) return `'${text.replace(/'/g, "'\\''")}'`;
  const encoder = new TextEncoder();
  let out = "$'";
  for (const c of text) {
    const code = c.codePointAt(0);
    if (c === '\\') out += '\\\\';
    else if (c === "'") out += "\\'";
    else if (latin1 && code <= 0xff && (code < 0x20 || code >= 0x7f)) out += `\\x${code.toString(16).padStart(2, '0')}`;
    else if (SHELL_HIDDEN.test(c)) {
      for (const byte of encoder.encode(c)) out += `\\x${byte.toString(16).padStart(2, '0')}`;
    } else out += c;
  }
  return `${out}'`;
}

// A body as curl's --data-binary argument. A shell word cannot hold a NUL byte, so a body
// with one is handed over as a file that printf writes, every byte that is not plain ASCII
// written as an octal escape.
function bodyWord(body, latin1) {
  if (!body.includes('\u0000')) return shellQuote(body, latin1);
  const bytes = latin1 ? [...body].map((c) => c.charCodeAt(0) & 0xff) : [...new TextEncoder().encode(body)];
  let escaped = '';
  for (const byte of bytes) {
    const plain = byte >= 0x20 && byte < 0x7f && byte !== 0x5c && byte !== 0x27 && byte !== 0x25;
    escaped += plain ? String.fromCharCode(byte) : `\\0${byte.toString(8).padStart(3, '0')}`;
  }
  return `@<(printf %b '${escaped}')`;
}

// A captured request's text (each byte one character when it was read as Latin-1) as its
// method, target, headers and body; null when it is not a whole request (cut, torn).
function parseRawRequest(raw) {
  if (!raw || typeof raw.Text !== 'string' || raw.Cut) return null;
  const text = raw.Text;
  let end = text.indexOf('\r\n\r\n');
  let gap = 4;
  if (end < 0) {
    end = text.indexOf('\n\n');
    gap = 2;
  }
  if (end < 0) return null;
  const lines = text.slice(0, end).split(/\r?\n/);
  const start = /^([!#$%&'*+.^_`|~0-9A-Za-z-]+) (\S+) HTTP\/[0-9.]+$/.exec(lines[0]);
  if (!start) return null;
  const headers = [];
  for (const line of lines.slice(1)) {
    const colon = line.indexOf(':');
    if (colon <= 0) return null;
    headers.push([line.slice(0, colon), line.slice(colon + 1).trim()]);
  }
  let body = text.slice(end + gap);
  const header = (name) => headers.find(([key]) => key.toLowerCase() === name)?.[1];
  // The capture writes a chunked body as its data with a length: a request still chunked
  // is none of its.
  if (header('transfer-encoding') !== undefined) return null;
  if (header('content-length') !== undefined) {
    const length = Number(header('content-length'));
    if (!Number.isSafeInteger(length) || length < 0) return null;
    body = body.slice(0, length);
  }
  return { method: start[1], target: start[2], headers, body, latin1: raw.Bytes_As === 'latin-1' };
}

// The request's Host when it names a host and port as a URL may hold them.
function deviceHost(headers) {
  const host = headers.find(([key]) => key.toLowerCase() === 'host')?.[1] || '';
  return /^([A-Za-z0-9.-]{1,253}|\[[0-9A-Fa-f:.]{2,45}\])(:[0-9]{1,5})?$/.test(host) ? host : null;
}

// Headers curl writes of its own accord, left to it: the address, the body's length.
const CURL_SETS = new Set(['host', 'content-length', 'transfer-encoding']);

// The curl command that sends the record's request again: from its capture, byte for byte
// but for the framing curl does itself; else rebuilt from the record (its method, path and
// form, the fields the device sent and its user parameters), which is the message but not
// necessarily the device's bytes.
function curlCommand(detail) {
  const request = detail.Raw_Request ? parseRawRequest(detail.Raw_Request) : null;
  if (request) {
    const host = deviceHost(request.headers);
    const words = ['curl', '-sS', '-g', '--path-as-is'];
    const bodyless = request.body === '';
    if (request.method === 'HEAD') words.push('--head');
    else if (!(request.method === 'GET' && bodyless) && !(request.method === 'POST' && !bodyless)) {
      words.push('-X', shellQuote(request.method));
    }
    const target = request.target.startsWith('/') ? request.target : `/${request.target}`;
    words.push(shellQuote(`http://${host || DEVICE_HOST_PLACEHOLDER}${target}`, request.latin1));
    const sent = new Set();
    for (const [name, value] of request.headers) {
      sent.add(name.toLowerCase());
      if (!CURL_SETS.has(name.toLowerCase())) words.push('-H', shellQuote(`${name}: ${value}`, request.latin1));
    }
    // What curl would add that the device did not send.
    for (const name of ['User-Agent', 'Accept']) {
      if (!sent.has(name.toLowerCase())) words.push('-H', shellQuote(`${name}:`));
    }
    if (!bodyless) words.push('--data-binary', bodyWord(request.body, request.latin1));
    return { command: words.join(' '), rebuilt: false, placeholder: !host };
  }
  return { command: rebuiltCurl(detail), rebuilt: true, placeholder: true };
}

function rebuiltCurl(detail) {
  const record = detail.Record && typeof detail.Record === 'object' ? detail.Record : detail;
  const carried = Array.isArray(record.Carried) ? record.Carried
    : String(detail.Carried || '').split(',').filter((name) => name !== '');
  const fields = [];
  for (const name of carried) {
    let value = name in record ? record[name] : detail[name];
    if (value === undefined || !isScalar(value)) continue;
    value = String(value ?? '');
    // A time as the device writes it: its own clock, no zone.
    const time = /^([0-9]{4}-[0-9]{2}-[0-9]{2})T([0-9]{2}:[0-9]{2}:[0-9]{2})\.[0-9]{3}$/.exec(value);
    if (time) value = `${time[1]} ${time[2]}`;
    fields.push([name, value]);
  }
  for (const pair of Array.isArray(detail.User_Params) ? detail.User_Params : []) {
    if (Array.isArray(pair)) fields.push([String(pair[0]), String(pair[1] ?? '')]);
  }
  const method = String(detail.Method || 'GET');
  const path = String(detail.Path || '/').startsWith('/') ? String(detail.Path || '/') : `/${detail.Path}`;
  const words = ['curl', '-sS', '-g', '--path-as-is'];
  const form = String(detail.Form || '');
  const url = `http://${DEVICE_HOST_PLACEHOLDER}${path}`;
  if (form.startsWith('multipart') || form.startsWith('form')) {
    if (method !== 'POST') words.push('-X', shellQuote(method));
    words.push(shellQuote(url));
    const option = form.startsWith('multipart') ? '--form-string' : '--data-urlencode';
    for (const [name, value] of fields) words.push(option, shellQuote(`${name}=${value}`));
  } else {
    if (method !== 'GET') words.push('-X', shellQuote(method));
    const query = fields.map(([name, value]) => `${encodeURIComponent(name)}=${encodeURIComponent(value)}`).join('&');
    words.push(shellQuote(query ? `${url}?${query}` : url));
  }
  return words.join(' ');
}

// ---- The refused and lost requests ------------------------------------------------------

const REFUSED_ROWS = 100;

const refused = {
  before: null,     // the page shown: before this Id (null: newest)
  newer: [],
  counted: null,    // the counters' "rejected" and "lost" together when last heard
  asked: null,
};

async function loadRefused() {
  const query = new URLSearchParams();
  query.set('limit', String(REFUSED_ROWS));
  if (refused.before !== null) query.set('before', String(refused.before));
  const asked = query.toString();
  refused.asked = asked;
  const note = $('refused-note');
  try {
    const page = await fetchJson(`/api/rejections?${query}`);
    if (refused.asked !== asked) return;
    const rows = Array.isArray(page.rejections) ? page.rejections : [];
    $('refused').replaceChildren(...rows.map(refusedRow));
    const last = rows[rows.length - 1];
    $('refused-older').disabled = !page.more || !last;
    $('refused-older').dataset.before = last ? String(last.Id) : '';
    $('refused-newer').disabled = refused.before === null;
    note.textContent = rows.length === 0 ? t('refused.none') : '';
  } catch (e) {
    if (refused.asked !== asked) return;
    $('refused').replaceChildren();
    note.textContent = e.status === 404 ? t('refused.missing') : shown(e.message);
  }
}

function refusedRow(rejection) {
  const tr = document.createElement('tr');
  tr.dataset.id = shown(rejection.Id);
  tr.dataset.kind = rejection.Kind === 'lost' ? 'lost' : 'rejected';
  const address = String(rejection.Peer_Address ?? '');
  const peer = address.includes(':') ? `[${address}]:${rejection.Peer_Port}` : `${address}:${rejection.Peer_Port}`;
  const cells = [
    [shown(rejection.Id), 'id'],
    [localTime(rejection.Time_Received), 'time'],
    [shown(peer), 'peer'],
    // A lost request was never answered: no status, as the log's "-".
    [!rejection.Status ? '\u2013' : shown(rejection.Status), 'number'],
    [rejection.Kind === 'lost' ? t('kind.lost') : rejection.Kind === 'rejected' ? t('kind.rejected') : shown(rejection.Kind), 'kind'],
    [shown(rejection.Reason), 'reason'],
  ];
  for (const [text, className] of cells) tr.appendChild(el('td', text, className));
  tr.lastChild.title = shown(rejection.Reason);
  return tr;
}

// The counters' "rejected" or "lost" changed: the newest page, when it is shown, is asked
// again.
function rejectedCounted(count) {
  const changed = refused.counted !== null && count !== refused.counted;
  refused.counted = count;
  if (changed && !$('refused-view').hidden && refused.before === null) loadRefused();
}

function startRefused() {
  $('refused-older').addEventListener('click', () => {
    const older = Number($('refused-older').dataset.before);
    if (!Number.isSafeInteger(older) || older < 1) return;
    navigate({ before: older }, [...refused.newer, refused.before]);
  });
  $('refused-newer').addEventListener('click', () => {
    if (refused.before === null) return;
    const stack = [...refused.newer];
    const before = stack.length > 0 ? stack.pop() : null;
    navigate({ before }, stack);
  });
}

// ---- The views and the page's address --------------------------------------------------

// What the page shows is in its address after "#", so that a link to it can be shared and
// Back goes back: "view=records" with the filters (device, session, card, type, peer,
// from, to as UTC, q the text), the page (before) and the open record (record);
// "view=devices" with "&device=7" when a device is chosen; "view=refused" with its page.
// Nothing there means the records. The token is never put there. A user's step adds an
// entry to the history; what the live tail brings adds none.
const VIEWS = ['records', 'devices', 'refused'];
const ADDRESS_FILTERS = [['device', 'device_id'], ['session', 'session_id'], ['card', 'card_id'],
                         ['type', 'message_type'], ['peer', 'peer'], ['from', 'from'], ['to', 'to'],
                         ['q', 'text']];
const ID_TEXT = /^[1-9][0-9]{0,15}$/;

let viewShown = 'records';

function readAddress() {
  const params = new URLSearchParams(window.location.hash.slice(1));
  const view = VIEWS.includes(params.get('view')) ? params.get('view') : 'records';
  const query = new URLSearchParams();
  if (view === 'records') {
    for (const [key, name] of ADDRESS_FILTERS) {
      const value = params.get(key);
      if (value !== null && value !== '') query.set(name, value);
    }
  }
  const before = view !== 'devices' && ID_TEXT.test(params.get('before') || '') ? Number(params.get('before')) : null;
  const record = ID_TEXT.test(params.get('record') || '') ? params.get('record') : null;
  const device = view === 'devices' && params.get('device') ? params.get('device') : null;
  return { view, device, query, before, record };
}

function addressOf(state) {
  const params = new URLSearchParams();
  params.set('view', state.view);
  if (state.view === 'devices' && state.device !== null) params.set('device', state.device);
  if (state.view === 'records') {
    for (const [key, name] of ADDRESS_FILTERS) {
      if (state.query.has(name)) params.set(key, state.query.get(name));
    }
  }
  if (state.view !== 'devices' && state.before !== null) params.set('before', String(state.before));
  if (state.record !== null) params.set('record', state.record);
  return `#${params}`;
}

function shownState() {
  return {
    view: viewShown,
    device: devices.chosen,
    query: table.query,
    before: viewShown === 'refused' ? refused.before : table.before,
    record: detailShown,
  };
}

// A step of the user's: the address of what is shown with these changes, as a new entry
// of the history, then shown. Another view is shown as it was left. newer: the pages
// passed on the way to this one (kept in the entry, for Newer). force: ask again even
// when the address is the same (Find pressed again).
const applied = { records: null, refused: null };

function navigate(changes, newer = undefined, force = false) {
  const state = { ...shownState(), ...changes };
  if ('view' in changes && changes.view !== viewShown && !('before' in changes)) {
    state.before = changes.view === 'refused' ? refused.before : table.before;
    newer = changes.view === 'refused' ? refused.newer : table.newer;
  }
  if (newer === undefined) newer = history.state && Array.isArray(history.state.newer) ? history.state.newer : [];
  const target = addressOf(state);
  if (force) applied[state.view] = null;
  if (window.location.hash !== target) history.pushState({ newer }, '', target);
  else history.replaceState({ newer }, '', target);
  applyAddress();
}

// Shows what the address says; what is already shown as it says is left as it is.
function applyAddress() {
  const state = readAddress();
  const kept = history.state && Array.isArray(history.state.newer) ? history.state.newer : [];
  const newer = kept.filter((id) => id === null || Number.isSafeInteger(id));
  showView(state.view);
  if (state.view === 'records') {
    table.query = state.query;
    table.before = state.before;
    table.newer = newer;
    fillFilters(state.query);
    const key = addressOf({ ...state, record: null });
    if (key !== applied.records) {
      applied.records = key;
      loadRecords();
    }
  } else if (state.view === 'devices') {
    chooseDevice(state.device);
  } else {
    refused.before = state.before;
    refused.newer = newer;
    const key = addressOf({ ...state, record: null });
    if (key !== applied.refused) {
      applied.refused = key;
      loadRefused();
    }
  }
  if (state.record === null) closeDetail();
  else if (state.record !== detailShown) showDetail(state.record);
}

// Goes to a view (and a device in it) as a step of the user's.
function go(view, device = null) {
  navigate(view === 'devices' ? { view, device } : { view });
}

function showView(view) {
  viewShown = view;
  for (const name of VIEWS) {
    $(`${name}-view`).hidden = name !== view;
    $(`view-${name}`).setAttribute('aria-selected', String(name === view));
  }
  if (view === 'devices') startDevicePolling();
  else stopDevicePolling();
}

function startViews() {
  $('view-records').addEventListener('click', () => go('records'));
  $('view-devices').addEventListener('click', () => go('devices', devices.chosen));
  $('view-refused').addEventListener('click', () => go('refused'));
  window.addEventListener('popstate', applyAddress);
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
  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  return zone ? `${zone}, ${zoneOffset()}` : zoneOffset();
}

// "UTC+03:00": how far the browser's zone is from UTC now.
function zoneOffset() {
  const minutes = -new Date().getTimezoneOffset();
  const whole = Math.abs(minutes);
  return `UTC${minutes < 0 ? '-' : '+'}${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}

// A span of seconds in the largest units that say it: "3 min 20 s", "2 h 5 min", "4 d 1 h".
function span(seconds) {
  const s = Math.floor(seconds);
  const [us, umin, uh, ud] = [t('unit.s'), t('unit.min'), t('unit.h'), t('unit.d')];
  if (s < 60) return `${s} ${us}`;
  if (s < 3600) return `${Math.floor(s / 60)} ${umin} ${s % 60} ${us}`;
  if (s < 86400) return `${Math.floor(s / 3600)} ${uh} ${Math.floor((s % 3600) / 60)} ${umin}`;
  return `${Math.floor(s / 86400)} ${ud} ${Math.floor((s % 86400) / 3600)} ${uh}`;
}

// "12 s ago, 13:02:11", with the date when it is not today's (the milliseconds are in
// the cell's title); how long ago as this browser's clock sees it.
function lastSeenText(iso, now = new Date()) {
  if (iso === null || iso === undefined) return '\u2013';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return shown(iso);
  const seconds = (now.getTime() - d.getTime()) / 1000;
  const relative = seconds < 1 ? t('seen.now') : t('seen.ago', { span: span(seconds) });
  const absolute = localTime(iso, d.toDateString() !== now.toDateString()).replace(/\.[0-9]{3}$/, '');
  return `${relative}, ${absolute}`;
}

// The device's clock against the server's: "+90.2 s ahead", "-3.0 s behind".
function clockOffsetText(seconds) {
  if (seconds === null || seconds === undefined) return '\u2013';
  const n = Number(seconds);
  if (!Number.isFinite(n)) return shown(seconds);
  const text = `${n < 0 ? '-' : '+'}${Math.abs(n).toFixed(1)} s`;
  if (Math.abs(n) < 0.05) return `${text} ${t('clock.in_step')}`;
  const long = Math.abs(n) >= 120 ? ` (${span(Math.abs(n))})` : '';
  return `${text} ${n > 0 ? t('clock.ahead') : t('clock.behind')}${long}`;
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
  const records = el('button', t('device.records'));
  records.type = 'button';
  records.dataset.action = 'records';
  records.title = t('device.records.hint');
  tr.lastChild.appendChild(records);
  return tr;
}

function fillDeviceRow(tr, device, now) {
  const cells = tr.cells;
  cells[0].dataset.state = shown(device.State);
  cells[0].textContent = stateWord(device.State);
  cells[1].textContent = shown(device.Device);
  cells[2].textContent = shown(device.Peer_Address);
  cells[3].textContent = lastSeenText(device.Last_Seen, now);
  cells[3].title = t('device.first_seen', { last: localTime(device.Last_Seen), zone: zoneSaid(),
                                            first: localTime(device.First_Seen) });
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
  $('devices-zone').textContent = t('devices.zone', { zone: zoneSaid() });
  if (list.length === 0) $('devices-note').textContent = t('devices.none');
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
  const query = new URLSearchParams();
  if (isPeerDevice(name)) {
    query.set('device_id', '0');
    query.set('peer', name.slice('peer:'.length));
  } else {
    query.set('device_id', name);
  }
  navigate({ view: 'records', query, before: null }, [], true);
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
    if (button.dataset.record) openRecord(button.dataset.record);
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
  $('device-title').textContent = t('device.title', { name: shown(name) });
  $('device-note').textContent = '';
  $('queue-note').textContent = '';
  $('commands').replaceChildren();
  const valid = isDeviceName(name);
  const takesCommands = valid && !isPeerDevice(name);
  $('queue-form').hidden = !takesCommands;
  $('commands-box').hidden = !takesCommands;
  $('commands-legend').hidden = !takesCommands;
  $('device-records').disabled = !valid;
  $('device-forget').disabled = !valid;
  const why = $('device-no-commands');
  why.hidden = takesCommands;
  if (!valid) {
    why.textContent = t('device.bad_name');
  } else if (!takesCommands) {
    why.textContent = t('device.by_peer');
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
  state.textContent = stateWord(word);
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

// A device's or a command's state as the page's language says it; a word the page does
// not know as it came.
const STATE_WORDS = {
  online: 'dstate.online', late: 'dstate.late', offline: 'dstate.offline', forgotten: 'dstate.forgotten',
  'not heard from': 'dstate.unheard', queued: 'step.queued', sending: 'step.sending', sent: 'step.sent',
  completed: 'step.completed', failed: 'step.failed', cancelled: 'step.cancelled', expired: 'step.expired',
};

function stateWord(state) {
  return Object.hasOwn(STATE_WORDS, state) ? t(STATE_WORDS[state]) : shown(state);
}

function recordButton(id) {
  const button = el('button', t('command.record', { id: shown(id) }), 'record-link');
  button.type = 'button';
  button.dataset.record = String(id);
  button.title = t('command.record.hint');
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
  step(t('step.queued'), command.Queued, null);
  step(t('step.sent'), command.Sent, command.Sent_In);
  step(command.State === 'failed' ? t('step.failed') : t('step.completed'), command.Completed,
       command.Completed_By, command.Completed_Type);
  step(t('step.cancelled'), command.Cancelled, null);
  step(t('step.expired'), command.Expired, null);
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
  cell(stateWord(command.State), 'command-state');
  tr.appendChild(el('td', undefined, 'life')).appendChild(lifeList(command));
  cell(`${shown(command.Timeout)} s`, 'number');
  cell(t('queue.left', { left: shown(command.Resends_Left), all: shown(command.Resends) }), 'number');
  cell(shown(command.Queued_By), 'peer');
  const actions = tr.appendChild(el('td', undefined, 'actions'));
  if (command.State === 'queued') {
    const cancel = el('button', t('queue.cancel'));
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
  if (!$('commands-box').hidden && ids.length === 0) $('device-note').textContent = t('queue.empty');
  else if ($('device-note').textContent === t('queue.empty')) $('device-note').textContent = '';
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
  note.textContent = t('queue.queueing');
  note.dataset.refused = '';
  try {
    const command = await fetchJson(`/api/devices/${encodeURIComponent(name)}/commands`, 'POST', commandBody());
    if (devices.chosen !== name) return;
    note.textContent = t('queue.queued', { id: shown(command.Id) });
    $('queue-command').value = '';
    $('queue-process-id').value = '';
    keepCommand(command);
    scheduleCommandsDraw();
  } catch (e) {
    if (devices.chosen !== name) return;
    note.textContent = t('queue.refused', { why: shown(e.message) });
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
    if (devices.chosen === name) $('device-note').textContent = t('queue.cancel_failed', { id: shown(id), why: shown(e.message) });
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
  startLanguages();
  showState('connecting', t('state.connecting'));
  openOnActivate($('tail'));
  openOnActivate($('records'));
  $('tail-pause').addEventListener('click', () => setPaused(!tail.paused));
  startDetail();
  startTable();
  startDevices();
  startRefused();
  startViews();
  startLive();
});
