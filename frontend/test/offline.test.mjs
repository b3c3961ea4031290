// The offline store's records and texts: download jobs made from the song
// records of every list, the messages a refused or failed download records,
// the size texts, and how the download list groups its jobs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  INCOMPLETE_MESSAGE,
  QUOTA_MESSAGE,
  announcedSize,
  downloadFailureMessage,
  downloadJob,
  downloadListGroups,
  downloadRequestBody,
  downloadedTrack,
  formatBytes,
  jobLine,
  jobsToSave,
  offlineFileName,
  offlineMediaType,
  refusalMessage,
  storedBytes,
  trackLine,
} from '../public/scripts/library/offline-data.js';
import { installPlayerPage } from '../test-support/player-env.mjs';

const { document } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const { dbPut } = await import('../public/scripts/library/offline-db.js');
const offline = await import('../public/scripts/library/offline.js');

test('a job takes the fields of any song record, with fallbacks', () => {
  const cases = [
    [
      { videoId: 'v1', title: 'T', channel: 'A, B', thumb: 'http://i/1.jpg' },
      { videoId: 'v1', title: 'T', artist: 'A, B', thumbnail: 'http://i/1.jpg' },
    ],
    // offline-song and menu records name the fields differently
    [
      { id: 7, name: 'N', artist: 'X', thumbnail: 't' },
      { videoId: '7', title: 'N', artist: 'X', thumbnail: 't' },
    ],
    [{ videoId: ' v2 ' }, { videoId: 'v2', title: 'Unknown', artist: '', thumbnail: '' }],
  ];
  for (const [song, fields] of cases) {
    const job = downloadJob(song, 'flac', 1000);
    assert.deepEqual(
      job,
      { ...fields, format: 'flac', status: 'queued', progress: 0, createdAt: 1000 },
      JSON.stringify(song),
    );
  }
  assert.equal(downloadJob({ videoId: 'v' }, '').format, 'mp3');
  assert.deepEqual(downloadRequestBody(downloadJob({ videoId: 'v', title: 'T' }, 'm4a'), 'ann'), {
    username: 'ann',
    videoId: 'v',
    title: 'T',
    artist: '',
    thumbnail: '',
    format: 'm4a',
  });
});

test('saving a list queues each song once, skipping stored and waiting ones', () => {
  const song = (id) => ({ videoId: id, title: `T${id}` });
  const cases = [
    ['all new, in list order', ['a', 'b', 'c'], [], [], ['a', 'b', 'c'], 0],
    ['stored and waiting songs are skipped', ['a', 'b', 'c', 'd'], ['b'], ['c'], ['a', 'd'], 1],
    ['a song listed twice goes once', ['a', 'b', 'a', 'b'], ['b'], [], ['a'], 1],
    ['all stored', ['a', 'b'], ['a', 'b'], [], [], 2],
    ['songs without an id are left out', ['', ' ', 'x'], [], [], ['x'], 0],
  ];
  for (const [what, ids, stored, pending, queuedIds, alreadySaved] of cases) {
    const result = jobsToSave(ids.map(song), { stored, pending, format: 'flac' }, 9);
    assert.deepEqual(
      result.queued.map((job) => job.videoId),
      queuedIds,
      what,
    );
    assert.equal(result.alreadySaved, alreadySaved, what);
    for (const job of result.queued)
      assert.deepEqual([job.status, job.format, job.createdAt], ['queued', 'flac', 9], what);
  }
  assert.deepEqual(jobsToSave(null, {}).queued, []);
});

test('the stored copies take the sum of their sizes, base64 text counted as its bytes', () => {
  const files = [
    { filename: 'a.audio', data: new Blob([new Uint8Array(1000)]) },
    { filename: 'b.audio', data: Buffer.from(new Uint8Array(10)).toString('base64') },
    { filename: 'c.audio', data: null },
    { filename: 'd.audio' },
  ];
  assert.equal(storedBytes(files), 1010);
  assert.equal(storedBytes([]), 0);
  assert.equal(storedBytes(undefined), 0);
});

test('a finished download keeps a record under a safe file name', () => {
  assert.equal(offlineFileName('a/b..c?d'), 'a_b__c_d.audio');
  assert.equal(offlineFileName('x'.repeat(150)), `${'x'.repeat(100)}.audio`);
  const track = downloadedTrack(
    downloadJob({ videoId: '../up', title: 'T', channel: 'A' }, 'mp3'),
    { format: '', fileSize: 12 },
    5,
  );
  assert.deepEqual(track, {
    videoId: '../up',
    title: 'T',
    artist: 'A',
    thumbnail: '',
    filename: '___up.audio',
    format: 'mp3',
    fileSize: 12,
    downloadedAt: 5,
  });
  const sizes = [
    ['4096', 4096],
    ['', 0],
    [null, 0],
    ['12abc', 0],
    ['-5', 0],
    [' 7 ', 7],
  ];
  for (const [header, size] of sizes) assert.equal(announcedSize(header), size, String(header));
  assert.deepEqual(['mp3', 'FLAC', 'm4a', 'wav', undefined].map(offlineMediaType), [
    'audio/mpeg',
    'audio/flac',
    'audio/mp4',
    'audio/mpeg',
    'audio/mpeg',
  ]);
});

test('a refused or failed download records why', () => {
  const refusals = [
    ['{"error":"Track not found"}', 'Not Found', 'Track not found'],
    ['', 'Method Not Allowed', 'Method Not Allowed'], // an empty body: the status text
    ['<html>busy</html>', 'Bad Gateway', 'Bad Gateway'],
    ['{"ok":false}', 'Bad Request', 'Download failed'],
    ['', '', 'Download failed'],
  ];
  for (const [body, status, message] of refusals)
    assert.equal(refusalMessage(body, status), message, `${body} ${status}`);

  const quota = Object.assign(new Error('The quota has been exceeded.'), {
    name: 'QuotaExceededError',
  });
  const failures = [
    [quota, QUOTA_MESSAGE],
    [{ name: 'DOMException', code: 22, message: 'full' }, QUOTA_MESSAGE],
    [new Error(INCOMPLETE_MESSAGE), INCOMPLETE_MESSAGE],
    [new Error(''), 'Download failed'],
    ['plain text', 'plain text'],
  ];
  for (const [error, message] of failures)
    assert.equal(downloadFailureMessage(error), message, String(error?.name ?? error));
});

test('sizes: megabytes above 1 MiB, kilobytes above 1 KiB, else bytes', () => {
  const cases = [
    [0, '0 B'],
    [1024, '1024 B'],
    [1025, '1 KB'],
    [2048, '2 KB'],
    [1048576, '1024 KB'],
    [1048577, '1.0 MB'],
    [1572864, '1.5 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatBytes(bytes), text, String(bytes));
  assert.equal(trackLine({ artist: 'A', fileSize: 2048 }), 'A \u00b7 2 KB');
  assert.equal(trackLine({ artist: 'A' }), 'A \u00b7 0 B');
});

test('the download list shows waiting and running jobs in creation order, then failed ones', () => {
  const jobs = [
    { id: 4, status: 'error', artist: 'D', error: 'Track not found' },
    { id: 3, status: 'queued', artist: 'C' },
    { id: 1, status: 'completed', artist: 'A' },
    { id: 2, status: 'downloading', artist: 'B' },
    { id: 5, status: 'error', artist: 'E' },
  ];
  const { active, errored } = downloadListGroups(jobs);
  assert.deepEqual(
    active.map((job) => job.id),
    [2, 3],
  );
  assert.deepEqual(
    errored.map((job) => job.id),
    [4, 5],
  );
  assert.deepEqual([...active, ...errored].map(jobLine), [
    'B \u00b7 Downloading...',
    'C \u00b7 Queued',
    'D \u00b7 Error: Track not found',
    'E \u00b7 Error: Unknown',
  ]);
  assert.deepEqual(downloadListGroups(undefined), { active: [], errored: [] });
});

test('a running download tells how far it is; 100 % only once it is stored', () => {
  const running = { artist: 'A', status: 'downloading' };
  const cases = [
    [{ received: 0, total: 2000 }, 'A \u00b7 Downloading... 0%'],
    [{ received: 999, total: 2000 }, 'A \u00b7 Downloading... 49%'],
    [{ received: 2000, total: 2000 }, 'A \u00b7 Downloading... 99%'],
    [{ received: 5000, total: 2000 }, 'A \u00b7 Downloading... 99%'],
    // a reply without a size: the bytes so far
    [{ received: 3 * 1048576, total: 0 }, 'A \u00b7 Downloading... 3.0 MB'],
    [null, 'A \u00b7 Downloading...'],
  ];
  for (const [progress, line] of cases)
    assert.equal(jobLine(running, progress), line, JSON.stringify(progress));
  assert.equal(
    jobLine({ artist: 'A', status: 'queued' }, { received: 5, total: 10 }),
    'A \u00b7 Queued',
  );
});

// A stand-in database whose writes fail as `fail` says: where the engine reports the error (on the
// request, whose error event reaches the transaction first, as WebKit does for a full quota; or only on
// the transaction, at commit, as Chromium does) decides what the caller is told.
function failingDatabase(fail) {
  return {
    transaction() {
      const transaction = { error: null, abort() {} };
      transaction.objectStore = () => ({
        put() {
          const request = { error: null, result: undefined };
          queueMicrotask(() => {
            const error = Object.assign(new Error('over quota'), { name: 'QuotaExceededError' });
            if (fail === 'request') {
              request.error = error;
              transaction.onerror?.({ target: request });
            }
            transaction.error = error;
            transaction.onabort?.({ target: transaction });
          });
          return request;
        },
      });
      return transaction;
    },
  };
}

test('a write the database refuses rejects with the refusal, wherever the engine reports it', async () => {
  for (const fail of ['request', 'commit']) {
    state.offlineDB = failingDatabase(fail);
    try {
      const error = await dbPut('files', { filename: 'x.audio' }).then(
        () => null,
        (e) => e,
      );
      assert.equal(error?.name, 'QuotaExceededError', fail);
      assert.equal(downloadFailureMessage(error), QUOTA_MESSAGE, fail);
    } finally {
      state.offlineDB = null;
    }
  }
});

test('a failed download tried again while signed out stays listed, and the user is told to log in', async () => {
  const transactions = [];
  state.offlineDB = {
    transaction: (names, mode) => {
      transactions.push([names, mode]);
      throw new Error('no store in this test');
    },
  };
  state.currentUser = null;
  try {
    await offline.retryDownload({ id: 3, videoId: 'v3', title: 'T', artist: 'A', status: 'error' });
    assert.deepEqual(transactions, [], 'the failed job was not touched');
    assert.equal(document.getElementById('toast').textContent, 'Please log in first');
  } finally {
    state.offlineDB = null;
  }
});
