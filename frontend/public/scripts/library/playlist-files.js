// Playlist files that people bring from other players: M3U/M3U8, XSPF and CSV.
// Each is read into entries { artist, title, album, duration, location } that
// the matcher looks up in the catalogue. Every refusal is an Error whose
// message is shown to the user as it stands.
import { asText } from '../utils/values.js';

export const MAX_PLAYLIST_FILE_BYTES = 10 * 1024 * 1024;
export const MAX_PLAYLIST_ENTRIES = 10000;

const SUPPORTED_FORMATS = 'Orvel reads playlist files in the M3U, M3U8, XSPF and CSV formats.';

function refuse(message) {
  return new Error(message);
}

// ---- bytes to text ----

function startsWith(bytes, prefix) {
  return prefix.every((byte, index) => bytes[index] === byte);
}

// UTF-16 written without a byte-order mark shows as a zero byte beside most ASCII characters.
function unmarkedUtf16(bytes) {
  const sample = bytes.subarray(0, 4096);
  if (sample.length < 4) return null;
  let evenZeros = 0;
  let oddZeros = 0;
  for (let index = 0; index < sample.length; index += 1) {
    if (sample[index] !== 0) continue;
    if (index % 2 === 0) evenZeros += 1;
    else oddZeros += 1;
  }
  const half = sample.length / 2;
  if (oddZeros > half * 0.4 && evenZeros < half * 0.05) return 'utf-16le';
  if (evenZeros > half * 0.4 && oddZeros < half * 0.05) return 'utf-16be';
  return null;
}

function looksBinary(decoded) {
  if (decoded.includes('\u0000')) return true;
  const sample = decoded.slice(0, 65536);
  let control = 0;
  for (const character of sample) {
    const code = character.codePointAt(0);
    if ((code < 32 && code !== 9 && code !== 10 && code !== 13 && code !== 12) || code === 0xfffd)
      control += 1;
  }
  return control > Math.max(2, sample.length * 0.01);
}

// The text of a playlist file: UTF-8 or UTF-16 by byte-order mark, else UTF-8
// when the bytes are valid UTF-8, else Windows-1252 (Latin-1 files from older
// players). Refuses empty and binary files.
export function decodePlaylistBytes(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (data.length === 0) throw refuse('The file is empty.');
  let decoded;
  if (startsWith(data, [0xef, 0xbb, 0xbf]))
    decoded = new TextDecoder('utf-8').decode(data.subarray(3));
  else if (startsWith(data, [0xff, 0xfe]))
    decoded = new TextDecoder('utf-16le').decode(data.subarray(2));
  else if (startsWith(data, [0xfe, 0xff]))
    decoded = new TextDecoder('utf-16be').decode(data.subarray(2));
  else {
    const wide = unmarkedUtf16(data);
    if (wide) decoded = new TextDecoder(wide).decode(data);
    else if (data.includes(0)) throw refuse('This file holds binary data, not a playlist.');
    else {
      try {
        decoded = new TextDecoder('utf-8', { fatal: true }).decode(data);
      } catch {
        decoded = new TextDecoder('windows-1252').decode(data);
      }
    }
  }
  if (looksBinary(decoded)) throw refuse('This file holds binary data, not a playlist.');
  if (decoded.trim() === '') throw refuse('The file is empty.');
  return decoded;
}

// ---- shared pieces ----

function entry(fields) {
  return {
    artist: asText(fields.artist).trim(),
    title: asText(fields.title).trim(),
    album: asText(fields.album).trim(),
    duration: Number.isFinite(fields.duration) && fields.duration > 0 ? fields.duration : null,
    location: asText(fields.location).trim(),
  };
}

function safeDecodeUri(value) {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

// Artist and title from a file name such as "Music/03 - Artist - Title.flac".
export function namesFromLocation(location) {
  const path = safeDecodeUri(asText(location).replace(/[?#].*$/, ''));
  const base = path.split(/[\\/]/).filter(Boolean).pop() ?? '';
  const stem = base
    .replace(/\.[A-Za-z0-9]{1,5}$/, '')
    .replace(/_/g, ' ')
    .replace(/^\d{1,3}(?:\s*[-.]\s*|\s+)/, '')
    .trim();
  const parts = stem
    .split(/\s+-\s+/)
    .map((part) => part.trim())
    .filter(Boolean);
  if (parts.length >= 2) return { artist: parts[0], title: parts[parts.length - 1] };
  return { artist: '', title: stem };
}

// "Artist - Title" as people and players write it; no dash means a title alone.
function splitDisplayName(display) {
  const cut = display.search(/\s[-\u2013\u2014]\s/);
  if (cut < 0) return { artist: '', title: display.trim() };
  return { artist: display.slice(0, cut).trim(), title: display.slice(cut + 3).trim() };
}

// ---- M3U and M3U8 ----

// The part of an #EXTINF line after its first comma outside quoted attributes.
function extinfFields(rest) {
  let quoted = false;
  let comma = -1;
  for (let index = 0; index < rest.length; index += 1) {
    if (rest[index] === '"') quoted = !quoted;
    else if (rest[index] === ',' && !quoted) {
      comma = index;
      break;
    }
  }
  const head = comma < 0 ? rest : rest.slice(0, comma);
  const display = comma < 0 ? '' : rest.slice(comma + 1).trim();
  const seconds = Number.parseFloat(head);
  return { duration: Number.isFinite(seconds) ? seconds : null, ...splitDisplayName(display) };
}

export function parseM3u(source) {
  const entries = [];
  let title = '';
  let info = null;
  let album = '';
  let artist = '';
  for (const raw of source.split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (!line) continue;
    if (line.startsWith('#')) {
      const [, tag = '', rest = ''] = line.match(/^#([A-Za-z0-9-]+):?(.*)$/) ?? [];
      const name = tag.toUpperCase();
      if (name === 'EXTINF') info = extinfFields(rest);
      else if (name === 'PLAYLIST') title = rest.trim();
      else if (name === 'EXTALB') album = rest.trim();
      else if (name === 'EXTART') artist = rest.trim();
      continue;
    }
    const fromName = namesFromLocation(line);
    const fields = info && info.title ? info : { ...fromName, duration: info?.duration ?? null };
    entries.push(entry({ ...fields, artist: fields.artist || artist, album, location: line }));
    info = null;
    artist = '';
  }
  // A last #EXTINF whose location line is missing still names a song.
  if (info?.title) entries.push(entry({ ...info, artist: info.artist || artist, album }));
  return { title, entries };
}

// ---- XSPF ----

function childText(element, localName) {
  for (const child of element.children) {
    if (child.localName === localName) return child.textContent.trim();
  }
  return '';
}

export function parseXspf(source) {
  if (typeof DOMParser !== 'function') throw refuse('This XSPF file cannot be read here.');
  const document = new DOMParser().parseFromString(source.replace(/^\s+/, ''), 'application/xml');
  const root = document.documentElement;
  if (
    !root ||
    root.localName === 'parsererror' ||
    document.getElementsByTagName('parsererror').length > 0
  ) {
    throw refuse('This XSPF file is not valid XML.');
  }
  if (root.localName !== 'playlist') throw refuse('This XML file is not an XSPF playlist.');
  const entries = [];
  const trackLists = [...root.children].filter((child) => child.localName === 'trackList');
  for (const list of trackLists) {
    for (const track of list.children) {
      if (track.localName !== 'track') continue;
      const location = childText(track, 'location');
      let artist = childText(track, 'creator');
      let title = childText(track, 'title');
      if (!title) {
        const named = namesFromLocation(location);
        title = named.title;
        artist = artist || named.artist;
      }
      const milliseconds = Number.parseInt(childText(track, 'duration'), 10);
      entries.push(
        entry({
          artist,
          title,
          album: childText(track, 'album'),
          duration: milliseconds / 1000,
          location,
        }),
      );
    }
  }
  return { title: childText(root, 'title'), entries };
}

// ---- CSV ----

function delimiterOf(firstLine) {
  const counts = { ',': 0, ';': 0, '\t': 0 };
  let quoted = false;
  for (const character of firstLine) {
    if (character === '"') quoted = !quoted;
    else if (!quoted && character in counts) counts[character] += 1;
  }
  return Object.entries(counts).sort((a, b) => b[1] - a[1])[0][0];
}

// Rows of cells: quoted fields may hold delimiters, doubled quotes and line breaks.
export function parseCsvRows(source, delimiter = delimiterOf(source.split(/\r\n|\r|\n/, 1)[0])) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let index = 0; index < source.length; index += 1) {
    const character = source[index];
    if (quoted) {
      if (character !== '"') cell += character;
      else if (source[index + 1] === '"') {
        cell += '"';
        index += 1;
      } else quoted = false;
    } else if (character === '"' && cell.trim() === '') {
      cell = '';
      quoted = true;
    } else if (character === delimiter) {
      row.push(cell);
      cell = '';
    } else if (character === '\n' || character === '\r') {
      if (character === '\r' && source[index + 1] === '\n') index += 1;
      row.push(cell);
      rows.push(row);
      row = [];
      cell = '';
    } else cell += character;
  }
  if (cell !== '' || row.length > 0) {
    row.push(cell);
    rows.push(row);
  }
  return rows;
}

const headerKey = (cell) =>
  asText(cell)
    .toLowerCase()
    .replace(/[^a-z]/g, '');
const TITLE_HEADERS = [
  'title',
  'tracktitle',
  'trackname',
  'track',
  'songtitle',
  'songname',
  'song',
  'name',
];
const ARTIST_HEADERS = [
  'artist',
  'artists',
  'artistname',
  'artistnames',
  'trackartist',
  'trackartists',
  'creator',
  'performer',
  'band',
];
const ALBUM_HEADERS = ['album', 'albumname', 'albumtitle'];

function columnOf(keys, names) {
  for (const name of names) {
    const index = keys.indexOf(name);
    if (index >= 0) return index;
  }
  return -1;
}

export function parseCsv(source) {
  const rows = parseCsvRows(source).filter((row) => row.some((cell) => cell.trim() !== ''));
  if (rows.length === 0) throw refuse('The file is empty.');
  const keys = rows[0].map(headerKey);
  const titleColumn = columnOf(keys, TITLE_HEADERS);
  const artistColumn = columnOf(keys, ARTIST_HEADERS);
  if (titleColumn < 0 || artistColumn < 0) {
    throw refuse('This CSV file needs a first row that names its artist and title columns.');
  }
  const albumColumn = columnOf(keys, ALBUM_HEADERS);
  const entries = rows.slice(1).map((row) =>
    entry({
      artist: row[artistColumn],
      title: row[titleColumn],
      album: albumColumn >= 0 ? row[albumColumn] : '',
    }),
  );
  return { title: '', entries };
}

// ---- one file ----

export function playlistFormatOf(fileName, source) {
  const head = source.replace(/^\s+/, '').slice(0, 256).toLowerCase();
  if (head.startsWith('#extm3u')) return 'm3u';
  if (head.startsWith('<?xml') || head.startsWith('<playlist')) return 'xspf';
  const extension =
    asText(fileName)
      .toLowerCase()
      .match(/\.([a-z0-9]+)$/)?.[1] ?? '';
  if (extension === 'm3u' || extension === 'm3u8') return 'm3u';
  if (extension === 'xspf') return 'xspf';
  if (extension === 'csv' || extension === 'tsv') return 'csv';
  if (/^#extinf:/im.test(source.slice(0, 4096))) return 'm3u';
  return null;
}

function fileStem(fileName) {
  return asText(fileName)
    .split(/[\\/]/)
    .pop()
    .replace(/\.[A-Za-z0-9]{1,5}$/, '')
    .trim();
}

// Refuses a file far too large to be a playlist, before it is read.
export function checkPlaylistFileSize(size) {
  if (size > MAX_PLAYLIST_FILE_BYTES) {
    throw refuse(
      `This file is too large for a playlist (over ${MAX_PLAYLIST_FILE_BYTES / 1024 / 1024} MB).`,
    );
  }
}

// A chosen or dropped file, as bytes, read into { title, entries }. `title`
// falls back to the file's name. Throws with a message for the user.
export function readPlaylistFile(fileName, bytes) {
  checkPlaylistFileSize(bytes.byteLength);
  const source = decodePlaylistBytes(bytes);
  const format = playlistFormatOf(fileName, source);
  if (!format) throw refuse(SUPPORTED_FORMATS);
  const parsed =
    format === 'm3u' ? parseM3u(source) : format === 'xspf' ? parseXspf(source) : parseCsv(source);
  const entries = parsed.entries.filter((item) => item.title || item.artist);
  if (entries.length === 0) throw refuse('No songs were found in this file.');
  if (entries.length > MAX_PLAYLIST_ENTRIES) {
    throw refuse(
      `This playlist has ${entries.length} songs; Orvel imports at most ${MAX_PLAYLIST_ENTRIES} at a time.`,
    );
  }
  return { title: parsed.title || fileStem(fileName), entries, format };
}
