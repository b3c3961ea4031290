// Transcoded Subsonic streams are limited to four at once, so that encoders never take
// every worker of the catalogue: with four clients holding a long transcode open (not
// reading, so each encoder waits on its client), a fifth is answered Subsonic error 0
// asking to retry or take the original; the original file still streams; once a
// client leaves, its place is free again.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { serveCatalogue } from '../support/catalogue.mjs';
import { binDir, tempDir } from '../support/processes.mjs';
import { makeApiKey, signUp } from '../support/subsonic.mjs';
import { waitFor } from '../support/listenbrainz.mjs';

let workDir;
let catalogue;
let auth;
let songId;
const held = [];

before(async () => {
  workDir = tempDir('subsonic-transcodes');
  const music = path.join(workDir, 'music');
  fs.mkdirSync(music);
  // Fifteen minutes: far more mp3 than the sockets between client and server can hold.
  execFileSync('ffmpeg', [
    '-nostdin',
    '-loglevel',
    'error',
    '-f',
    'lavfi',
    '-i',
    'sine=f=330:d=900',
    '-ac',
    '1',
    '-metadata',
    'title=Long Tone',
    '-metadata',
    'artist=Transcode Limit',
    path.join(music, 'long.flac'),
  ]);
  const data = path.join(workDir, 'data');
  execFileSync(path.join(binDir, 'orvel-catalogue'), ['import', '--data', data, music]);
  catalogue = await serveCatalogue(data);
  const user = await signUp(catalogue.url);
  auth = { apiKey: (await makeApiKey(user)).key };
  const found = await subsonic('search3', { query: 'Long Tone' });
  songId = found.searchResult3.song[0].id;
});

after(async () => {
  for (const { request } of held) request.destroy();
  await catalogue?.process.stop();
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
});

function streamAddress(params) {
  const query = new URLSearchParams({ v: '1.16.1', c: 'test', f: 'json', ...auth, ...params });
  return `${catalogue.url}/rest/stream?${query}`;
}

async function subsonic(method, params) {
  const query = new URLSearchParams({ v: '1.16.1', c: 'test', f: 'json', ...auth, ...params });
  const reply = await fetch(`${catalogue.url}/rest/${method}?${query}`);
  return (await reply.json())['subsonic-response'];
}

// A transcode that a client opens and then stops reading.
function holdTranscode() {
  return new Promise((resolve, reject) => {
    const request = http.get(streamAddress({ id: songId, format: 'mp3' }), (response) => {
      response.pause();
      resolve({ request, response });
    });
    request.on('error', reject);
  });
}

// What a further stream request gets: the content type and, for an envelope, its error.
async function tryStream(params) {
  const reply = await fetch(streamAddress(params));
  const type = reply.headers.get('content-type') ?? '';
  if (!type.includes('json')) {
    await reply.body?.cancel();
    return { type, status: reply.status };
  }
  return { type, status: reply.status, error: (await reply.json())['subsonic-response'].error };
}

test('at most four transcodes at once; a place frees when a client leaves', async () => {
  for (let i = 0; i < 4; i += 1) {
    const stream = await holdTranscode();
    assert.equal(stream.response.statusCode, 200);
    assert.equal(stream.response.headers['content-type'], 'audio/mpeg');
    held.push(stream);
  }

  const refused = await tryStream({ id: songId, format: 'opus' });
  assert.equal(refused.status, 200, 'refused inside the envelope, never with an HTTP error');
  assert.equal(refused.error?.code, 0);
  assert.match(refused.error.message, /try again.*format=raw/i);

  const original = await tryStream({ id: songId, format: 'raw' });
  assert.equal(original.status, 200);
  assert.match(original.type, /^audio\//);

  held.shift().request.destroy();
  const fifth = await waitFor('a free place', async () => {
    const attempt = await tryStream({ id: songId, format: 'mp3', maxBitRate: '64' });
    return attempt.type === 'audio/mpeg' ? attempt : null;
  });
  assert.equal(fifth.status, 200);
});
