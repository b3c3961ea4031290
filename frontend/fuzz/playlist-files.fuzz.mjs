// Coverage-guided fuzz target for the playlist-file readers (run by scripts/fuzz.sh through Jazzer.js).
// Whatever the bytes, reading a file either gives entries the matcher can use or refuses with a
// message for the user; any other exception, an entry of the wrong shape or too many entries is a fault.
import { JSDOM } from 'jsdom';

import {
  MAX_PLAYLIST_ENTRIES,
  readPlaylistFile,
} from '../public/scripts/library/playlist-files.js';

globalThis.DOMParser ??= new JSDOM('').window.DOMParser;

// The first byte picks the name the file is dropped with: the name decides the format for some files.
const FILE_NAMES = [
  'list.m3u',
  'list.m3u8',
  'list.xspf',
  'list.csv',
  'list.txt',
  'list',
  'list.XSPF',
];

function checkEntry(item) {
  for (const field of ['artist', 'title', 'album', 'location']) {
    if (typeof item[field] !== 'string') throw new Error(`entry ${field} is not text`);
  }
  if (!item.title && !item.artist) throw new Error('entry without title or artist');
  if (item.duration !== null && !(Number.isFinite(item.duration) && item.duration > 0))
    throw new Error(`entry duration ${item.duration}`);
}

// Words the mutator splices in: the formats' own markers, encodings' marks and the separators.
export const dictionary = [
  '#EXTM3U\n',
  '#EXTINF:',
  '#PLAYLIST:',
  ',',
  ';',
  '\t',
  '"',
  '""',
  '\r\n',
  '\n',
  ' - ',
  'file:///',
  'http://a/',
  '%20',
  '%',
  '\xef\xbb\xbf',
  '\xff\xfe',
  '\xfe\xff',
  '<?xml version="1.0"?>',
  '<playlist xmlns="http://xspf.org/ns/0/">',
  '<trackList>',
  '</trackList>',
  '<track>',
  '</track>',
  '<title>',
  '</title>',
  '<creator>',
  '<location>',
  '<duration>',
  '<![CDATA[',
  ']]>',
  '&amp;',
  '<!DOCTYPE a [<!ENTITY e "x">]>',
  'Title,Artist,Album,Duration\n',
  'artist',
  'title',
];

/** @param {Buffer} data */
export function fuzz(data) {
  if (data.length === 0) return;
  const fileName = FILE_NAMES[data[0] % FILE_NAMES.length];
  let result;
  try {
    result = readPlaylistFile(fileName, new Uint8Array(data.subarray(1)));
  } catch (error) {
    // A refusal is a plain Error with a sentence for the user; a TypeError and the like is a bug.
    if (
      error?.constructor === Error &&
      typeof error.message === 'string' &&
      error.message.length > 0
    )
      return;
    throw error;
  }
  if (typeof result.title !== 'string') throw new Error('title is not text');
  if (!['m3u', 'xspf', 'csv'].includes(result.format)) throw new Error(`format ${result.format}`);
  if (result.entries.length === 0 || result.entries.length > MAX_PLAYLIST_ENTRIES)
    throw new Error(`${result.entries.length} entries`);
  result.entries.forEach(checkEntry);
}
