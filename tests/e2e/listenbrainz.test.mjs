// Listens forwarded to ListenBrainz: the page's listens and Subsonic scrobbles reach
// a local stand-in of the service with the documented submit-listens body, each
// once, also when the service is down and the catalogue restarts meanwhile; a
// refused token shows on the page's path and loses nothing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { restartCatalogue, serveCatalogue, smallDemoFolder } from '../support/catalogue.mjs';
import { tempDir } from '../support/processes.mjs';
import { makeApiKey, signUp, subsonicClient } from '../support/subsonic.mjs';
import { fakeListenBrainz, waitFor } from '../support/listenbrainz.mjs';

let service;
let catalogue;
let songs;

before(async () => {
  service = fakeListenBrainz();
  await service.start();
  const dataDir = path.join(tempDir('listenbrainz'), 'data');
  fs.cpSync(await smallDemoFolder(), dataDir, { recursive: true });
  catalogue = await serveCatalogue(dataDir, [
    '--listenbrainz-url',
    `http://127.0.0.1:${service.port}`,
  ]);
  const user = await signUp(catalogue.url);
  const api = await subsonicClient(catalogue.url, { apiKey: (await makeApiKey(user)).key });
  songs = (await api.search3({ query: '', songCount: 8 })).searchResult3.song;
});

after(async () => {
  await catalogue?.process.stop();
  await service?.stop();
});

test('listens arrive once each, in order, across the service being down and a restart', async () => {
  const user = await signUp(catalogue.url);
  const connect = await user.page('/api/listenbrainz', {
    method: 'PUT',
    body: { token: 'good-token' },
  });
  assert.equal(connect.status, 200);
  const shown = await connect.json();
  assert.equal(shown.connected, true);
  assert.equal(shown.token, undefined, 'the token is never shown back');
  const key = (await makeApiKey(user)).key;
  const listen = (song, playId) =>
    user.page('/api/listens', { method: 'POST', body: { id: song.id, playId } });
  const scrobble = async (song, seconds) => {
    const client = await subsonicClient(catalogue.url, { apiKey: key });
    const answer = await client.scrobble({ id: song.id, time: seconds * 1000 });
    assert.equal(answer.status, 'ok');
  };

  await listen(songs[0], 'play-1');
  await listen(songs[0], 'play-1'); // the same play reported twice
  await scrobble(songs[1], 1_700_000_000);
  await waitFor('the first two listens', () => service.listens().length >= 2);

  const [first] = service.submissions;
  assert.equal(first.token, 'good-token');
  assert.equal(first.contentType, 'application/json');
  assert.equal(first.body.listen_type, 'single');
  const [payload] = first.body.payload;
  assert.ok(Number.isInteger(payload.listened_at));
  assert.deepEqual(
    {
      artist: payload.track_metadata.artist_name,
      track: payload.track_metadata.track_name,
      release: payload.track_metadata.release_name,
      duration: payload.track_metadata.additional_info.duration_ms > 0,
    },
    { artist: songs[0].artist, track: songs[0].title, release: songs[0].album, duration: true },
  );

  await service.stop();
  await listen(songs[2], 'play-2');
  await scrobble(songs[3], 1_700_000_100);
  // The forwarder has tried and failed at least once before the restart.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  await catalogue.process.stop();
  catalogue = await restartCatalogue(catalogue);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await service.start();
  await waitFor(
    'the listens queued while the service was down',
    () => service.listens().length >= 4,
  );
  await new Promise((resolve) => setTimeout(resolve, 1000));

  const arrived = service.listens().map((l) => [l.track_metadata.track_name, l.listened_at]);
  assert.deepEqual(
    arrived.map(([name]) => name),
    [songs[0].title, songs[1].title, songs[2].title, songs[3].title],
  );
  assert.equal(arrived[1][1], 1_700_000_000);
  assert.equal(arrived[3][1], 1_700_000_100);
  const status = await (await user.page('/api/listenbrainz')).json();
  assert.equal(status.queued, 0);
});

test('a listen delivered late keeps the time it was heard', async () => {
  const user = await signUp(catalogue.url);
  await user.page('/api/listenbrainz', { method: 'PUT', body: { token: 'late-token' } });
  const send = (secondsAgo, playId = `late-${secondsAgo}`) =>
    user.page('/api/listens', { method: 'POST', body: { id: songs[5].id, playId, secondsAgo } });
  for (const bad of [-1, 1.5, '60', 400 * 24 * 3600]) {
    assert.equal((await send(bad, 'refused')).status, 400, `secondsAgo ${JSON.stringify(bad)}`);
  }
  const sentAt = Math.floor(Date.now() / 1000);
  assert.equal((await send(3600)).status, 201);
  const listen = await waitFor('the late listen', () =>
    service.submissions.find((s) => s.token === 'late-token'),
  );
  assert.equal(listen.body.payload.length, 1, 'the refused ones were not recorded');
  const heardAt = listen.body.payload[0].listened_at;
  assert.ok(Math.abs(heardAt - (sentAt - 3600)) <= 5, `listened_at ${heardAt}, sent at ${sentAt}`);
});

test('a refused token shows on the page and keeps its listens queued', async () => {
  const user = await signUp(catalogue.url);
  await user.page('/api/listenbrainz', { method: 'PUT', body: { token: 'bad-token' } });
  await user.page('/api/listens', { method: 'POST', body: { id: songs[4].id, playId: 'x' } });
  const status = await waitFor('the refusal', async () => {
    const reply = await (await user.page('/api/listenbrainz')).json();
    return reply.refused ? reply : null;
  });
  assert.match(status.refusal, /Invalid authorization token/);
  assert.equal(status.queued, 1);
  assert.ok(!service.listens().some((l) => l.track_metadata.track_name === songs[4].title));

  // A new token sends what waited.
  const before = service.listens().length;
  const fixed = await user.page('/api/listenbrainz', {
    method: 'PUT',
    body: { token: 'second-token' },
  });
  assert.equal((await fixed.json()).refused, false);
  await waitFor('the waiting listen', () => service.listens().length > before);
  assert.equal(service.submissions.at(-1).token, 'second-token');
  assert.equal(service.listens().at(-1).track_metadata.track_name, songs[4].title);
});

test('the connection is the signed-in user’s own', async () => {
  const reply = await fetch(`${catalogue.url}/api/listenbrainz`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ token: 'good-token' }),
  });
  assert.equal(reply.status, 401);
  const user = await signUp(catalogue.url);
  const empty = await user.page('/api/listenbrainz', { method: 'PUT', body: { token: ' ' } });
  assert.equal(empty.status, 400);
});
