// The Subsonic API of orvel-catalogue, driven by an independent npm client against
// the small demo library, in JSON and in the default XML: browsing and lists, the
// answers to bad input, API keys made and revoked through the page's paths, and the
// playlists, liked songs and followed artists shared with the page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { serveCatalogue, smallDemoFolder, startCatalogue } from '../support/catalogue.mjs';
import { tempDir } from '../support/processes.mjs';
import { makeApiKey, parseXml, signUp, subsonicClient } from '../support/subsonic.mjs';

let catalogue;
const getCatalogue = () => catalogue;
let user;
let key;
let api;

// A raw call: the answer's `subsonic-response` (JSON) or root element (XML).
async function call(method, params = {}, { format = 'json', auth = { apiKey: key.key } } = {}) {
  const query = new URLSearchParams({ v: '1.16.1', c: 'test', ...auth, ...params });
  if (format === 'json') query.set('f', 'json');
  const reply = await fetch(`${getCatalogue().url}/rest/${method}?${query}`);
  assert.equal(reply.status, 200, `${method} answers 200`);
  const text = await reply.text();
  return format === 'json' ? JSON.parse(text)['subsonic-response'] : parseXml(text);
}

async function errorCode(method, params, options) {
  const answer = await call(method, params, options);
  assert.equal(answer.status, 'failed', `${method} ${JSON.stringify(params)} fails`);
  return answer.error.code;
}

describe('the Subsonic API', () => {
  before(async () => {
    catalogue = await startCatalogue();
    user = await signUp(getCatalogue().url);
    key = await makeApiKey(user);
    api = await subsonicClient(getCatalogue().url, { apiKey: key.key });
  });

  describe('browsing and lists', () => {
    let artist;
    let album;
    let song;
    before(async () => {
      const { artists } = await api.getArtists();
      artist = artists.index[0].artist[0];
      album = (await api.getAlbumList2({ type: 'alphabeticalByName', size: 1 })).albumList2
        .album[0];
      song = (await api.getAlbum({ id: album.id })).album.song[0];
    });

    test('the envelope names the API version, the server and OpenSubsonic', async () => {
      const json = await api.ping();
      assert.deepEqual(
        { status: json.status, version: json.version, openSubsonic: json.openSubsonic },
        { status: 'ok', version: '1.16.1', openSubsonic: true },
      );
      assert.ok(json.type && json.serverVersion);
      const xml = await call('ping.view', {}, { format: 'xml' });
      assert.equal(xml.tagName, 'subsonic-response');
      assert.equal(xml.getAttribute('openSubsonic'), 'true');
      assert.equal(xml.namespaceURI, 'http://subsonic.org/restapi');
      const extensions = (await api.getOpenSubsonicExtensions()).openSubsonicExtensions;
      assert.deepEqual(extensions.map((e) => e.name).sort(), [
        'apiKeyAuthentication',
        'formPost',
        'songLyrics',
        'transcodeOffset',
      ]);
    });

    test('every browsing and list method answers in JSON and XML with its element', async () => {
      const cases = [
        ['getLicense', {}, 'license'],
        ['tokenInfo', {}, 'tokenInfo'],
        ['getUser', { username: user.name }, 'user'],
        ['getMusicFolders', {}, 'musicFolders'],
        ['getIndexes', {}, 'indexes'],
        ['getArtists', {}, 'artists'],
        ['getArtist', { id: artist.id }, 'artist'],
        ['getAlbum', { id: album.id }, 'album'],
        ['getSong', { id: song.id }, 'song'],
        ['getGenres', {}, 'genres'],
        ['getArtistInfo2', { id: artist.id }, 'artistInfo2'],
        ['getAlbumInfo2', { id: album.id }, 'albumInfo'],
        ['getTopSongs', { artist: artist.name }, 'topSongs'],
        ['getSimilarSongs2', { id: artist.id }, 'similarSongs2'],
        ['getRandomSongs', { size: 3 }, 'randomSongs'],
        ['getSongsByGenre', { genre: song.genre ?? 'Indie Rock' }, 'songsByGenre'],
        ['getStarred2', {}, 'starred2'],
        ['getNowPlaying', {}, 'nowPlaying'],
        ['search3', { query: '' }, 'searchResult3'],
        ['getLyricsBySongId', { id: song.id }, 'lyricsList'],
        ['getLyrics', { title: song.title }, 'lyrics'],
        ['getPlaylists', {}, 'playlists'],
        ['getPlayQueue', {}, null],
      ];
      for (const type of [
        'random',
        'newest',
        'frequent',
        'recent',
        'starred',
        'alphabeticalByName',
        'alphabeticalByArtist',
      ])
        cases.push(['getAlbumList2', { type }, 'albumList2']);
      cases.push(['getAlbumList2', { type: 'byYear', fromYear: 1900, toYear: 2100 }, 'albumList2']);
      cases.push(['getAlbumList2', { type: 'byGenre', genre: 'Indie Rock' }, 'albumList2']);
      for (const [method, params, element] of cases) {
        const json = await call(method, params);
        assert.equal(json.status, 'ok', `${method}: ${JSON.stringify(json.error)}`);
        if (element) assert.ok(json[element], `${method} has ${element}`);
        const xml = await call(`${method}.view`, params, { format: 'xml' });
        assert.equal(xml.getAttribute('status'), 'ok', `${method} in XML`);
        if (element) assert.equal(xml.firstElementChild?.tagName, element, `${method} XML child`);
      }
    });

    test('artists come A to Z by sort name, albums and songs carry what clients show', async () => {
      const { artists } = await api.getArtists();
      const letters = artists.index.map((index) => index.name);
      assert.deepEqual(letters, [...letters].sort());
      const names = artists.index.flatMap((index) => index.artist.map((a) => a.name));
      assert.equal(names.length, 3);
      const full = (await api.getAlbum({ id: album.id })).album;
      assert.equal(full.songCount, full.song.length);
      assert.ok(full.coverArt && full.artistId);
      const [first] = full.song;
      assert.equal(first.albumId, album.id);
      assert.ok(first.duration > 0 && first.suffix && first.contentType);
      assert.equal(typeof first.replayGain.trackGain, 'number');
      const info = (await api.getArtistInfo2({ id: artist.id })).artistInfo2;
      assert.ok(info.biography.length > 0);
      assert.match(info.largeImageUrl, /^http:\/\/127\.0\.0\.1:\d+\/api\/proxy-image\?url=/);
      const image = await fetch(info.largeImageUrl);
      assert.equal(image.status, 200);
    });

    test('album lists by genre and by year hold the albums of that genre and those years', async () => {
      const byGenre = (await api.getAlbumList2({ type: 'byGenre', genre: 'indie rock', size: 500 }))
        .albumList2.album;
      assert.ok(byGenre.length > 0);
      assert.ok(byGenre.every((a) => a.genre === 'Indie Rock'));
      const years = (await api.getAlbumList2({ type: 'newest', size: 500 })).albumList2.album
        .map((a) => a.year)
        .sort();
      const [low, high] = [years[0], years.at(-1)];
      const backwards = (
        await api.getAlbumList2({ type: 'byYear', fromYear: high, toYear: low, size: 500 })
      ).albumList2.album;
      assert.equal(backwards.length, years.length);
      assert.deepEqual(
        backwards.map((a) => a.year),
        [...years].reverse(),
      );
      const one = (await api.getAlbumList2({ type: 'byYear', fromYear: low, toYear: low }))
        .albumList2.album;
      assert.ok(one.length > 0 && one.every((a) => a.year === low));
    });

    test('search3 with an empty query pages through the whole library', async () => {
      const seen = new Set();
      for (let offset = 0; ; offset += 3) {
        const { searchResult3 } = await api.search3({
          query: '',
          songCount: 3,
          songOffset: offset,
          artistCount: 0,
          albumCount: 0,
        });
        const songs = searchResult3.song ?? [];
        songs.forEach((s) => seen.add(s.id));
        if (songs.length < 3) break;
      }
      assert.equal(seen.size, 8);
      const words = (await api.search3({ query: song.title.split(' ')[0] })).searchResult3;
      assert.ok(words.song.some((s) => s.id === song.id));
    });

    test('lyrics come as timed lines in milliseconds with their language', async () => {
      const { searchResult3 } = await api.search3({ query: '', songCount: 8 });
      const answers = await Promise.all(
        searchResult3.song.map((s) => api.getLyricsBySongId({ id: s.id })),
      );
      const lyricsList = answers.map((a) => a.lyricsList).find((l) => l.structuredLyrics?.length);

      const [lyrics] = lyricsList.structuredLyrics;
      assert.equal(lyrics.synced, true);
      assert.ok(lyrics.lang.length >= 2);
      assert.equal(typeof lyrics.offset, 'number');
      const starts = lyrics.line.map((line) => line.start);
      assert.ok(starts.every((s) => Number.isInteger(s)));
      assert.deepEqual(
        starts,
        [...starts].sort((a, b) => a - b),
      );
      assert.ok(lyrics.line.some((line) => line.start >= 1000));
    });

    test('media: the original file, a transcode from an offset, a download and cover art', async () => {
      const base = `${getCatalogue().url}/rest`;
      const auth = `apiKey=${key.key}`;
      const original = await fetch(`${base}/stream?id=${song.id}&${auth}`);
      assert.equal(original.status, 200);
      assert.equal(original.headers.get('content-type'), song.contentType);
      const originalBytes = (await original.arrayBuffer()).byteLength;
      const ranged = await fetch(`${base}/stream.view?id=${song.id}&${auth}`, {
        headers: { Range: 'bytes=0-99' },
      });
      assert.equal(ranged.status, 206);
      const whole = await fetch(`${base}/stream?id=${song.id}&format=mp3&maxBitRate=64&${auth}`);
      assert.equal(whole.headers.get('content-type'), 'audio/mpeg');
      const wholeBytes = (await whole.arrayBuffer()).byteLength;
      const later = await fetch(
        `${base}/stream?id=${song.id}&format=mp3&maxBitRate=64&timeOffset=15&${auth}`,
      );
      const laterBytes = (await later.arrayBuffer()).byteLength;
      // 64 kbit/s is 8 kB a second: from 15 s on is about 120 kB shorter.
      assert.ok(wholeBytes - laterBytes > 80_000, `${wholeBytes} vs ${laterBytes}`);
      assert.ok(wholeBytes < originalBytes);
      for (const format of ['opus', 'aac']) {
        const reply = await fetch(`${base}/stream?id=${song.id}&format=${format}&${auth}`);
        assert.equal(reply.status, 200);
        assert.ok((await reply.arrayBuffer()).byteLength > 10_000, format);
      }
      const download = await fetch(`${base}/download?id=${song.id}&${auth}`);
      assert.match(download.headers.get('content-disposition'), /attachment/);
      const small = await fetch(`${base}/getCoverArt?id=${album.coverArt}&size=100&${auth}`);
      const large = await fetch(`${base}/getCoverArt?id=${album.coverArt}&${auth}`);
      assert.equal(small.headers.get('content-type'), 'image/jpeg');
      const [smallBytes, largeBytes] = [
        (await small.arrayBuffer()).byteLength,
        (await large.arrayBuffer()).byteLength,
      ];
      assert.ok(smallBytes < largeBytes);
    });
  });

  describe('authentication', () => {
    test('API keys are made, listed, used and revoked through the page', async () => {
      const made = await makeApiKey(user, 'tablet');
      assert.match(made.key, /^[0-9a-f]{64}$/);
      const tablet = await subsonicClient(getCatalogue().url, { apiKey: made.key });
      assert.equal((await tablet.ping()).status, 'ok');
      const { keys } = await (await user.page('/api/apikeys')).json();
      const listed = keys.find((k) => k.id === made.id);
      assert.equal(listed.name, 'tablet');
      assert.ok(listed.lastUsedAt >= listed.createdAt);
      assert.equal(listed.key, undefined, 'the key itself is never shown again');
      const revoked = await user.page(`/api/apikeys/${made.id}`, { method: 'DELETE' });
      assert.equal(revoked.status, 200);
      assert.equal((await tablet.ping()).error.code, 44);
      const stranger = await signUp(getCatalogue().url);
      const other = await stranger.page(`/api/apikeys/${key.id}`, { method: 'DELETE' });
      assert.equal(other.status, 404, "another user's key cannot be revoked");
      assert.equal((await api.ping()).status, 'ok');
    });

    test('each way of signing in answers its documented code', async () => {
      const hex = Buffer.from(user.password).toString('hex');
      const cases = [
        [{ u: user.name, p: user.password }, null],
        [{ u: user.name, p: `enc:${hex}` }, null],
        [{ u: user.name, p: 'wrong password' }, 40],
        [{ u: user.name, p: 'enc:zz' }, 40],
        [{ u: user.name, t: 'abc', s: 'def' }, 41],
        [{ apiKey: key.key, u: user.name }, 43],
        [{ apiKey: 'not-a-key' }, 44],
        [{}, 10],
        [{ u: user.name }, 10],
      ];
      for (const [auth, code] of cases) {
        for (const format of ['json', 'xml']) {
          const answer = await call('ping', {}, { auth, format });
          if (format === 'json') {
            assert.equal(answer.error?.code ?? null, code, JSON.stringify(auth));
          } else {
            const error = answer.getElementsByTagName('error')[0];
            assert.equal(
              error ? Number(error.getAttribute('code')) : null,
              code,
              JSON.stringify(auth),
            );
          }
        }
      }
      // The client's own password mode sends a token: it is told to use an API key.
      const tokenClient = await subsonicClient(getCatalogue().url, {
        username: user.name,
        password: user.password,
      });
      const refused = await tokenClient.ping();
      assert.equal(refused.error.code, 41);
      assert.match(refused.error.message, /API key/);
    });

    test('form POST carries the parameters and credentials', async () => {
      const poster = await subsonicClient(getCatalogue().url, { apiKey: key.key }, { post: true });
      const { searchResult3 } = await poster.search3({ query: '', songCount: 2 });
      assert.equal(searchResult3.song.length, 2);
    });
  });

  describe('bad input', () => {
    test('unknown methods, missing and malformed parameters and unknown ids', async () => {
      const unknown = await call('getEverything');
      assert.equal(unknown.error.code, 0);
      assert.match(unknown.error.message, /getEverything/);
      const cases = [
        ['getAlbum', {}, 10],
        ['getAlbum', { id: '999999' }, 70],
        ['getAlbum', { id: 'al-x' }, 70],
        ['getSong', { id: '0' }, 70],
        ['getArtist', { id: '424242' }, 70],
        ['getAlbumList2', {}, 10],
        ['getAlbumList2', { type: 'byYear' }, 10],
        ['getAlbumList2', { type: 'sideways' }, 10],
        ['getAlbumList2', { type: 'random', size: 'ten' }, 10],
        ['getSongsByGenre', {}, 10],
        ['getCoverArt', { id: 'al-424242' }, 70],
        ['stream', { id: '424242' }, 70],
        ['stream', {}, 10],
        ['getPlaylist', { id: '424242' }, 70],
        ['createPlaylist', { name: 'x', songId: '424242' }, 70],
        ['star', {}, 10],
        ['star', { id: '424242' }, 70],
        ['scrobble', { id: '424242' }, 70],
        ['getUser', { username: 'someone-else' }, 50],
        ['getPlaylists', { username: 'someone-else' }, 50],
      ];
      for (const [method, params, code] of cases)
        assert.equal(await errorCode(method, params), code, `${method} ${JSON.stringify(params)}`);
    });

    test('huge and negative counts are clamped to the documented range', async () => {
      const all = await call('getAlbumList2', { type: 'newest', size: '99999999999999999999999' });
      assert.equal(all.status, 'ok');
      assert.ok(all.albumList2.album.length > 0 && all.albumList2.album.length <= 500);
      const none = await call('search3', { query: '', songCount: '-5', albumCount: '0' });
      assert.equal(none.searchResult3.song?.length ?? 0, 0);
      const big = await call('getRandomSongs', { size: '1000000' });
      assert.equal(big.randomSongs.song.length, 8);
    });
  });

  describe('data shared with the page', () => {
    let songs;
    before(async () => {
      songs = (await api.search3({ query: '', songCount: 8 })).searchResult3.song;
    });

    test('a playlist made by the Subsonic client is in the page Library, and the reverse', async () => {
      const made = (
        await api.createPlaylist({ name: 'Road trip', songId: [songs[0].id, songs[1].id] })
      ).playlist;
      assert.equal(made.songCount, 2);
      const { playlists } = await (await user.page('/playlists')).json();
      const seen = playlists.find((p) => p.id === made.id);
      assert.deepEqual(
        seen.songs.map((s) => s.videoId),
        [songs[0].id, songs[1].id],
      );
      assert.ok(seen.songs[0].title && seen.songs[0].thumbnail && seen.songs[0].duration);

      const created = await (
        await user.page('/playlists', { method: 'POST', body: { name: 'From the page' } })
      ).json();
      await user.page(`/playlists/${created.id}/songs`, {
        method: 'POST',
        body: { videoId: songs[2].id, title: songs[2].title, artist: songs[2].artist },
      });
      const listed = (await api.getPlaylists()).playlists.playlist.find((p) => p.id === created.id);
      assert.equal(listed.songCount, 1);
      const full = (await api.getPlaylist({ id: created.id })).playlist;
      assert.deepEqual(
        full.entry.map((s) => s.id),
        [songs[2].id],
      );

      await api.updatePlaylist({
        playlistId: made.id,
        name: 'Long road trip',
        songIdToAdd: [songs[3].id],
        songIndexToRemove: [0],
      });
      const updated = await (await user.page(`/playlists/${made.id}`)).json();
      assert.equal(updated.name, 'Long road trip');
      assert.deepEqual(
        updated.songs.map((s) => s.videoId),
        [songs[1].id, songs[3].id],
      );
      await api.deletePlaylist({ id: made.id });
      assert.equal((await user.page(`/playlists/${made.id}`)).status, 404);
    });

    test("another user's playlist is refused, not shown", async () => {
      const stranger = await signUp(getCatalogue().url);
      const theirs = await (
        await stranger.page('/playlists', { method: 'POST', body: { name: 'Mine alone' } })
      ).json();
      for (const [method, params] of [
        ['getPlaylist', { id: theirs.id }],
        ['updatePlaylist', { playlistId: theirs.id, name: 'taken' }],
        ['deletePlaylist', { id: theirs.id }],
      ])
        assert.equal(await errorCode(method, params), 50, method);
      assert.equal(
        (await (await stranger.page(`/playlists/${theirs.id}`)).json()).name,
        'Mine alone',
      );
    });

    test('a starred song is in Liked Songs, a starred artist is followed', async () => {
      const artist = (await api.getArtist({ id: songs[4].artistId })).artist;
      await api.star({ id: songs[4].id, artistId: artist.id, albumId: songs[4].albumId });
      const { playlists } = await (await user.page('/playlists')).json();
      const liked = playlists.find((p) => p.name === 'Liked Songs');
      assert.ok(liked.songs.some((s) => s.videoId === songs[4].id));
      const followed = await (await user.page('/artists/followed')).json();
      assert.ok(followed.artists.includes(artist.name));
      const { starred2 } = await api.getStarred2();
      assert.deepEqual(
        [
          starred2.song.map((s) => s.id),
          starred2.artist.map((a) => a.id),
          starred2.album.map((a) => a.id),
        ],
        [[songs[4].id], [artist.id], [songs[4].albumId]],
      );
      assert.ok((await api.getSong({ id: songs[4].id })).song.starred);
      // A song liked on the page is starred for the client.
      await user.page(`/playlists/${liked.id}/songs`, {
        method: 'POST',
        body: { videoId: songs[5].id, title: songs[5].title },
      });
      assert.ok((await api.getSong({ id: songs[5].id })).song.starred);
      await api.unstar({
        id: [songs[4].id, songs[5].id],
        artistId: artist.id,
        albumId: songs[4].albumId,
      });
      const after = (await api.getStarred2()).starred2;
      assert.equal(
        (after.song ?? []).length + (after.artist ?? []).length + (after.album ?? []).length,
        0,
      );
      const unfollowed = await (await user.page('/artists/followed')).json();
      assert.ok(!unfollowed.artists.includes(artist.name));
    });

    test('the play queue is saved and read back', async () => {
      await api.savePlayQueue({
        id: [songs[1].id, songs[0].id],
        current: songs[0].id,
        position: 12000,
      });
      const { playQueue } = await api.getPlayQueue();
      assert.deepEqual(
        playQueue.entry.map((s) => s.id),
        [songs[1].id, songs[0].id],
      );
      assert.equal(playQueue.current, songs[0].id);
      assert.equal(playQueue.position, 12000);
    });

    test('scrobbles and page listens feed the play counts, lists and now playing', async () => {
      const listener = await signUp(getCatalogue().url);
      const client = await subsonicClient(getCatalogue().url, {
        apiKey: (await makeApiKey(listener)).key,
      });
      await client.scrobble({ id: songs[6].id, submission: false });
      const playing = (await client.getNowPlaying()).nowPlaying.entry;
      assert.ok(playing.some((e) => e.id === songs[6].id && e.username === listener.name));
      await client.scrobble({ id: songs[6].id, time: Date.now() - 60_000 });
      for (const playId of ['play-1', 'play-1', 'play-2']) {
        await listener.page('/api/listens', { method: 'POST', body: { id: songs[6].id, playId } });
      }
      await listener.page('/api/listens', {
        method: 'POST',
        body: { id: songs[7].id, playId: 'play-3' },
      });
      assert.equal((await client.getSong({ id: songs[6].id })).song.playCount, 3);
      const { items } = await (await listener.page('/api/listens/most-played')).json();
      assert.deepEqual(
        items.map((i) => [i.id, i.plays]),
        [
          [songs[6].id, 3],
          [songs[7].id, 1],
        ],
      );
      const frequent = (await client.getAlbumList2({ type: 'frequent' })).albumList2.album;
      assert.equal(frequent[0].id, songs[6].albumId);
      // The home selection of a signed-in listener follows their last listen, from any client.
      const home = await (await listener.page('/api/recommendations')).json();
      const related = await (
        await fetch(
          `${getCatalogue().url}/api/recommendations?id=${songs[7].id}&history=${songs[7].id},${songs[6].id}`,
        )
      ).json();
      assert.ok(home.items.length > 0);
      assert.deepEqual(
        home.items.map((i) => i.id),
        related.items.map((i) => i.id),
      );
      const unknown = await listener.page('/api/listens', {
        method: 'POST',
        body: { id: '424242' },
      });
      assert.equal(unknown.status, 404);
    });
  });

  after(async () => {
    await catalogue?.process.stop();
  });
});

// Random lists draw ids between the lowest and the highest instead of sorting the library; a library
// whose ids have a wide gap (rows removed over time) must still give every row it holds.
describe('random lists of a library with a gap in its ids', () => {
  let gapped;
  let client;
  before(async () => {
    const dataDir = path.join(tempDir('subsonic-gap'), 'data');
    fs.cpSync(await smallDemoFolder(), dataDir, { recursive: true });
    const moved = 50_000_000;
    execFileSync('sqlite3', [
      path.join(dataDir, 'catalogue.db'),
      `PRAGMA foreign_keys = OFF;
       UPDATE tracks SET album_id = ${moved} WHERE album_id = (SELECT MAX(id) FROM albums);
       UPDATE album_artists SET album_id = ${moved} WHERE album_id = (SELECT MAX(id) FROM albums);
       UPDATE album_genres SET album_id = ${moved} WHERE album_id = (SELECT MAX(id) FROM albums);
       UPDATE albums SET id = ${moved} WHERE id = (SELECT MAX(id) FROM albums);
       UPDATE tracks SET id = ${moved} WHERE id = (SELECT MAX(id) FROM tracks);`,
    ]);
    gapped = await serveCatalogue(dataDir);
    const owner = await signUp(gapped.url);
    client = await subsonicClient(gapped.url, { apiKey: (await makeApiKey(owner)).key });
  });
  after(async () => {
    await gapped?.process.stop();
  });

  test('asked for more than there are, each album and song comes once', async () => {
    const everyAlbum = (await client.getAlbumList2({ type: 'alphabeticalByName', size: 500 }))
      .albumList2.album;
    const everySong = (await client.search3({ query: '', songCount: 500 })).searchResult3.song;
    const ids = (items) => items.map((item) => item.id).sort();
    for (const size of [everyAlbum.length, 500]) {
      const albums = (await client.getAlbumList2({ type: 'random', size })).albumList2.album;
      assert.deepEqual(ids(albums), ids(everyAlbum), `random albums, size ${size}`);
    }
    for (const size of [everySong.length, 500]) {
      const songs = (await client.getRandomSongs({ size })).randomSongs.song;
      assert.deepEqual(ids(songs), ids(everySong), `random songs, size ${size}`);
    }
    const two = ids((await client.getRandomSongs({ size: 2 })).randomSongs.song);
    assert.equal(new Set(two).size, 2);
    assert.ok(two.every((id) => ids(everySong).includes(id)));
  });
});
