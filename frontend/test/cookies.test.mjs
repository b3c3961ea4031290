import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { setCookie, getCookie, deleteCookie } from '../public/scripts/utils/cookies.js';

afterEach(() => {
  delete globalThis.document;
});

// A document whose cookie jar acts like the web view's: it keeps name=value
// pairs and refuses, without a word, a cookie longer than 4096 bytes.
function browserLikeDocument({ failing = false } = {}) {
  const jar = new Map();
  const writes = [];
  return {
    writes,
    jar,
    get cookie() {
      if (failing) throw new Error('SecurityError');
      return [...jar].map(([name, value]) => `${name}=${value}`).join('; ');
    },
    set cookie(text) {
      if (failing) throw new Error('SecurityError');
      writes.push(text);
      const [pair, ...attributes] = text.split('; ');
      const eq = pair.indexOf('=');
      const name = pair.slice(0, eq);
      const value = pair.slice(eq + 1);
      if (Buffer.byteLength(name + value) > 4096) return;
      if (attributes.includes('max-age=0')) jar.delete(name);
      else jar.set(name, value);
    },
  };
}

test('cookie texts: path, lifetime and SameSite on write, max-age 0 on delete', () => {
  const doc = browserLikeDocument();
  globalThis.document = doc;
  setCookie('orvel_current_song', '{"videoId":"a b;c"}');
  setCookie('orvel_queue', '[]', 60);
  deleteCookie('orvel_queue');
  assert.deepEqual(doc.writes, [
    'orvel_current_song=%7B%22videoId%22%3A%22a%20b%3Bc%22%7D; path=/; max-age=2592000; SameSite=Lax',
    'orvel_queue=%5B%5D; path=/; max-age=60; SameSite=Lax',
    'orvel_queue=; path=/; max-age=0; SameSite=Lax',
  ]);
  for (const text of doc.writes) assert.doesNotMatch(text, /Secure|HttpOnly/i);
});

test('getCookie finds the exact name and decodes the value', () => {
  const cases = [
    ['orvel_queue=%5B1%5D; orvel_queue_old=x', 'orvel_queue', '[1]'],
    ['orvel_queue_old=x; orvel_queue=%5B2%5D', 'orvel_queue', '[2]'],
    ['a=1; b=2', 'orvel_queue', ''],
    ['', 'orvel_queue', ''],
    ['orvel_queue=', 'orvel_queue', ''],
    ['orvel_queue=100%', 'orvel_queue', '100%'], // not percent-encoded by us: handed back as stored
    ['orvel_queue=a=b', 'orvel_queue', 'a=b'],
  ];
  for (const [cookieText, name, expected] of cases) {
    globalThis.document = { cookie: cookieText };
    assert.equal(getCookie(name), expected, cookieText);
  }
});

test('round trip through a real cookie jar', () => {
  const { document } = new JSDOM('', { url: 'http://127.0.0.1:43117/' }).window;
  globalThis.document = document;
  const payload = JSON.stringify({ videoId: '7', title: 'Ça & "ok"; done', timestamp: 12.5 });
  setCookie('orvel_current_song', payload);
  setCookie('other', 'x');
  assert.equal(getCookie('orvel_current_song'), payload);
  deleteCookie('orvel_current_song');
  assert.equal(getCookie('orvel_current_song'), '');
  assert.equal(getCookie('other'), 'x');
});

test('a queue cookie over 4096 bytes keeps the last stored queue', () => {
  const doc = browserLikeDocument();
  globalThis.document = doc;
  const song = (i) => ({
    videoId: `id${i}`,
    title: `Title number ${i}`,
    thumb: 'https://img.example/a/640x640.jpg',
    channel: 'Artist',
    artist: 'Artist',
    duration: '3:00',
  });
  const small = JSON.stringify([song(1), song(2)]);
  setCookie('orvel_queue', small);
  const long = JSON.stringify(Array.from({ length: 60 }, (_, i) => song(i)));
  assert.ok(encodeURIComponent(long).length > 4096);
  assert.doesNotThrow(() => setCookie('orvel_queue', long));
  assert.equal(getCookie('orvel_queue'), small);
});

test('a document whose cookies are blocked neither throws nor returns junk', () => {
  globalThis.document = browserLikeDocument({ failing: true });
  assert.doesNotThrow(() => setCookie('orvel_queue', '[]'));
  assert.doesNotThrow(() => deleteCookie('orvel_queue'));
  assert.equal(getCookie('orvel_queue'), '');
});
