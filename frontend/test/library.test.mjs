// Server playlists in jsdom against a small in-memory catalogue: stored songs
// as song records, recently opened playlists, the liked-songs guarantee, the
// playlist picker's list and adds, the playlist view's counts and rows, and the
// library's tabs and dialogs.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, settle } from '../test-support/player-env.mjs';

const { document } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const data = await import('../public/scripts/library/playlist-data.js');
const modals = await import('../public/scripts/library/playlist-picker.js');
const playlists = await import('../public/scripts/library/playlist-view.js');
const actions = await import('../public/scripts/library/playlist-actions.js');
const ui = await import('../public/scripts/library/playlist-ui.js');

const $ = (id) => document.getElementById(id);

// A catalogue of one user's playlists. `refuse` maps "METHOD path" to a status.
function fakeCatalogue(list, { refuse = {} } = {}) {
  const catalogue = { list, requests: [], nextId: 100 };
  globalThis.fetch = async (address, init = {}) => {
    const method = init.method || 'GET';
    const path = String(address);
    const body = init.body ? JSON.parse(init.body) : null;
    catalogue.requests.push({ method, path, body });
    const refused = refuse[`${method} ${path.split('?')[0]}`];
    if (refused) return new Response(JSON.stringify({ error: 'refused' }), { status: refused });
    if (method === 'GET' && path.startsWith('/playlists'))
      return Response.json({ playlists: catalogue.list });
    if (method === 'POST' && path === '/playlists') {
      const created = { id: catalogue.nextId++, name: body.name, songs: [] };
      catalogue.list.push(created);
      return Response.json(created, { status: 201 });
    }
    if (method === 'POST' && /^\/playlists\/\d+\/songs$/.test(path))
      return Response.json({ success: true }, { status: 201 });
    if (path.startsWith('/api/search') || path.startsWith('/api/recommendations'))
      return Response.json({ tracks: [], items: [] });
    return Response.json({ error: 'Not found' }, { status: 404 });
  };
  return catalogue;
}

const song = (id, extra = {}) => ({
  videoId: id,
  title: `Song ${id}`,
  thumbnail: `t${id}.jpg`,
  artist: `Artist ${id}`,
  ...extra,
});

beforeEach(() => {
  Object.assign(state, {
    currentUser: 'mira',
    likedSongsPlaylistId: null,
    pickerSong: null,
    currentPlaylistId: null,
    navHistory: [],
  });
  localStorage.clear();
  for (const id of ['playlistPickerModal', 'addSongModal', 'createPlaylistModal'])
    $(id).style.display = 'none';
});

describe('stored songs and song records', () => {
  test('field fallbacks, and songs without a track id dropped', () => {
    const cases = [
      [
        song('a', { duration: '3:10' }),
        { videoId: 'a', title: 'Song a', thumb: 'ta.jpg', channel: 'Artist a', duration: '3:10' },
      ],
      [
        { videoId: ' b ', title: 'B', thumb: 'x.jpg', channel: 'Chan', artist: 'Art' },
        { videoId: 'b', title: 'B', thumb: 'x.jpg', channel: 'Chan', duration: '' },
      ],
      [
        { videoId: 7, title: 'Seven' },
        { videoId: '7', title: 'Seven', thumb: '', channel: '', duration: '' },
      ],
      [{ title: 'no id' }, null],
      [{ videoId: '  ' }, null],
    ];
    for (const [stored, expected] of cases)
      assert.deepEqual(data.playlistSongRecord(stored), expected, JSON.stringify(stored));
    assert.equal(data.playlistSongRecords([song('a'), { title: 'x' }, null, song('b')]).length, 2);
  });

  test('the add body carries artist and thumbnail from the song record', () => {
    assert.deepEqual(
      data.storedSongBody({
        videoId: 'v',
        title: 'T',
        thumb: 'p.jpg',
        channel: 'A, B',
        duration: '1:00',
      }),
      { videoId: 'v', title: 'T', thumbnail: 'p.jpg', artist: 'A, B' },
    );
    assert.deepEqual(data.storedSongBody({ videoId: 'v', title: 'T' }), {
      videoId: 'v',
      title: 'T',
      thumbnail: '',
      artist: '',
    });
  });
});

describe('recently opened playlists', () => {
  test('keeps the six newest, moves a reopened one to the front once, and reads a damaged value as empty', () => {
    for (let id = 1; id <= 8; id += 1) data.saveRecentPlaylist({ id, name: `P${id}`, image: '' });
    assert.deepEqual(
      data.readRecentPlaylists().map((entry) => entry.id),
      [8, 7, 6, 5, 4, 3],
    );
    data.saveRecentPlaylist({ id: 5, name: 'Renamed', image: 'i.jpg' });
    assert.deepEqual(
      data.readRecentPlaylists().map((entry) => entry.id),
      [5, 8, 7, 6, 4, 3],
    );
    assert.deepEqual(data.readRecentPlaylists()[0], { id: 5, title: 'Renamed', image: 'i.jpg' });
    // "5" and 5 are different ids: the server's form is kept as it is.
    data.saveRecentPlaylist({ id: '5', name: 'Text id' });
    assert.deepEqual(
      data
        .readRecentPlaylists()
        .slice(0, 2)
        .map((entry) => entry.id),
      ['5', 5],
    );
    localStorage.setItem(data.RECENT_PLAYLISTS_KEY, '{not json');
    assert.deepEqual(data.readRecentPlaylists(), []);
  });
});

describe('the liked-songs guarantee', () => {
  test('creates exactly one when missing, takes the first of two, and trusts a cached id', async () => {
    const catalogue = fakeCatalogue([{ id: 1, name: 'Mix', songs: [] }]);
    const create = (name) => actions.createPlaylist(name, false);
    assert.equal(await data.ensureLikedSongsPlaylist(catalogue.list, create), 100);
    assert.equal(await data.ensureLikedSongsPlaylist(catalogue.list, create), 100);
    assert.equal(catalogue.requests.filter((r) => r.method === 'POST').length, 1);
    assert.deepEqual(catalogue.requests[0].body, { name: 'Liked Songs', username: 'mira' });

    state.likedSongsPlaylistId = null;
    const two = [
      { id: 4, name: 'Liked Songs' },
      { id: 9, name: 'Liked Songs' },
    ];
    assert.equal(await data.ensureLikedSongsPlaylist(two, create), 4);
    assert.equal(
      data.findLikedSongsId([{ id: 2, name: 'liked songs' }]),
      null,
      'the name must match exactly',
    );
  });

  test('a refused creation caches nothing and says so once', async () => {
    const catalogue = fakeCatalogue([], { refuse: { 'POST /playlists': 500 } });
    assert.equal(
      await data.ensureLikedSongsPlaylist([], (name) => actions.createPlaylist(name, false)),
      null,
    );
    assert.equal(state.likedSongsPlaylistId, null);
    assert.equal($('toast').textContent, 'Failed to create playlist.');
    assert.equal(catalogue.requests.length, 1);
  });
});

describe('the playlist picker', () => {
  const pickerTexts = () =>
    [...$('playlistPickerList').children].map((node) => [node.className, node.textContent]);

  test('lists playlists as text, or says there are none, or that they could not be read', async () => {
    fakeCatalogue([
      { id: 1, name: '<b>Road</b>', songs: [] },
      { id: 2, name: 'Gym', songs: [] },
    ]);
    await modals.showPlaylistPicker({ videoId: 'v1', title: 'T' });
    assert.equal($('playlistPickerModal').style.display, 'flex');
    assert.deepEqual(pickerTexts(), [
      ['playlist-picker-item', '<b>Road</b>'],
      ['playlist-picker-item', 'Gym'],
    ]);
    assert.equal($('playlistPickerList').querySelector('b'), null);

    fakeCatalogue([]);
    await modals.showPlaylistPicker({ videoId: 'v1', title: 'T' });
    assert.deepEqual(pickerTexts(), [
      ['playlist-picker-empty', modals.PICKER_EMPTY_TEXT],
      ['playlist-picker-create', 'Create and add'],
    ]);

    globalThis.fetch = async () => new Response('<html>', { status: 200 });
    await modals.showPlaylistPicker({ videoId: 'v1', title: 'T' });
    assert.deepEqual(pickerTexts(), [['playlist-picker-empty', modals.PICKER_ERROR_TEXT]]);
  });

  test('only the latest opening fills the list', async () => {
    const replies = [];
    globalThis.fetch = () => new Promise((resolve) => replies.push(resolve));
    const first = modals.showPlaylistPicker({ videoId: 'a' });
    const second = modals.showPlaylistPicker({ videoId: 'b' });
    replies[1](Response.json({ playlists: [{ id: 2, name: 'Newer' }] }));
    replies[0](Response.json({ playlists: [{ id: 1, name: 'Older' }] }));
    await Promise.all([first, second]);
    assert.deepEqual(pickerTexts(), [['playlist-picker-item', 'Newer']]);
    assert.equal(state.pickerSong.videoId, 'b');
  });

  test('an add that succeeds closes with "Added to"; a refusal keeps it open with "Failed to add song"', async () => {
    const catalogue = fakeCatalogue(
      [
        { id: 3, name: 'Road', songs: [] },
        { id: 4, name: 'Full', songs: [] },
      ],
      { refuse: { 'POST /playlists/4/songs': 409 } },
    );
    await modals.showPlaylistPicker({
      videoId: 'v9',
      title: 'Nine',
      thumb: 'n.jpg',
      channel: 'Nova',
    });
    $('playlistPickerList').children[1].click();
    await settle();
    assert.equal($('toast').textContent, 'Failed to add song');
    assert.equal($('playlistPickerModal').style.display, 'flex');
    $('playlistPickerList').children[0].click();
    await settle();
    assert.equal($('toast').textContent, 'Added to Road');
    assert.equal($('playlistPickerModal').style.display, 'none');
    const adds = catalogue.requests.filter((r) => r.method === 'POST');
    assert.deepEqual(
      adds.map((r) => r.path),
      ['/playlists/4/songs', '/playlists/3/songs'],
    );
    assert.deepEqual(adds[1].body, {
      videoId: 'v9',
      title: 'Nine',
      thumbnail: 'n.jpg',
      artist: 'Nova',
    });
  });

  test('opens above the add-songs dialog, and closing it sends nothing', async () => {
    const catalogue = fakeCatalogue([{ id: 3, name: 'Road', songs: [] }]);
    $('addSongModal').style.display = 'flex';
    await modals.showPlaylistPicker({ videoId: 'v1' });
    const overlays = [...document.querySelectorAll('.modal-overlay')];
    assert.ok(
      overlays.indexOf($('playlistPickerModal')) > overlays.indexOf($('addSongModal')),
      'later in the page paints above',
    );
    $('playlistPickerClose').click();
    assert.equal($('playlistPickerModal').style.display, 'none');
    assert.equal($('addSongModal').style.display, 'flex');
    assert.equal(catalogue.requests.filter((r) => r.method !== 'GET').length, 0);
  });

  test('signed out, the account dialog opens instead', async () => {
    state.currentUser = null;
    const catalogue = fakeCatalogue([]);
    await modals.showPlaylistPicker({ videoId: 'v1' });
    assert.equal($('playlistPickerModal').style.display, 'none');
    assert.equal(catalogue.requests.length, 0);
  });
});

describe('the playlist view', () => {
  const rows = () => [...document.querySelectorAll('#resultsGrid .discog-tracks .list-item')];
  const meta = () => document.querySelector('.album-spotify-meta')?.textContent;

  test('counts stored songs with the right word, rows only songs with ids, and shows names as text', async () => {
    fakeCatalogue([
      { id: 1, name: 'One', songs: [song('a')] },
      { id: 2, name: '<i>Empty</i>', songs: [] },
      { id: 3, name: 'Three', songs: [song('a'), { title: 'lost' }, song('c')] },
    ]);
    await playlists.openPlaylist(1);
    assert.equal(meta(), '1 song');
    await playlists.openPlaylist(2);
    assert.equal(meta(), '0 songs');
    assert.equal(document.querySelector('.album-spotify-title').textContent, '<i>Empty</i>');
    assert.match(
      document.querySelector('#resultsGrid').textContent,
      /No songs in this playlist yet\./,
    );
    await playlists.openPlaylist(3);
    assert.equal(meta(), '3 songs');
    assert.deepEqual(
      rows().map((row) => row.dataset.videoId),
      ['a', 'c'],
    );
    assert.deepEqual(
      state.currentSearchList.map((entry) => entry.videoId),
      ['a', 'c'],
    );
    assert.equal(state.likedSongsPlaylistId, 100, 'the guarantee ran once for the first opening');
  });

  test('an id not in the list says so, and a list that cannot be read says that', async () => {
    fakeCatalogue([{ id: 1, name: 'One', songs: [song('a')] }]);
    await playlists.openPlaylist(1);
    await playlists.openPlaylist(99);
    assert.equal($('viewTitle').textContent, 'Playlist');
    assert.equal(
      document.querySelector('.album-spotify-title'),
      null,
      'the previous playlist is gone',
    );
    assert.equal($('resultsGrid').textContent, playlists.PLAYLIST_GONE_TEXT);
    globalThis.fetch = async () => new Response('proxy error: no answer', { status: 504 });
    await playlists.openPlaylist(1);
    assert.equal($('resultsGrid').textContent, playlists.PLAYLIST_FAILURE_TEXT);
  });
});

describe('the library', () => {
  test('tabs draw their content, and a followed-artists tab left early adds no cards', async () => {
    state.followedArtists = ['Nova Lane'];
    state.offlineSongs = [];
    let answerArtist;
    globalThis.fetch = (address) =>
      String(address).startsWith('/api/search?a=')
        ? new Promise((resolve) => {
            answerArtist = resolve;
          })
        : Promise.resolve(Response.json({}));
    const grid = $('resultsGrid');
    ui.drawLibrary(grid, { playlists: [{ id: 1, name: 'Mix', songs: [song('a')] }] });
    const tab = (name) => grid.querySelector(`.search-tab[data-tab="${name}"]`);
    assert.deepEqual(
      [...grid.querySelectorAll('.search-tab')].map((b) => b.textContent),
      ['Playlists', 'Downloads', 'Saved', 'Followed Artists'],
    );
    assert.equal(grid.querySelector('.song-card[data-playlist-id="1"] p').textContent, '1 songs');
    tab('offline').click();
    assert.match(grid.textContent, /No offline songs yet\./);
    tab('followed').click();
    tab('playlists').click();
    answerArtist(Response.json([{ picture: 'pic' }]));
    await settle();
    await settle();
    assert.equal(grid.querySelectorAll('.artist-ltag').length, 0);
    assert.ok(grid.querySelector('.song-card[data-playlist-id="1"]'));
  });

  test('drawing the library three times and then creating a playlist creates exactly one', async () => {
    const catalogue = fakeCatalogue([{ id: 1, name: 'Liked Songs', songs: [] }]);
    for (let i = 0; i < 3; i += 1) ui.drawLibrary($('resultsGrid'), { playlists: catalogue.list });
    $('createPlOpenBtn').click();
    assert.equal($('createPlaylistModal').style.display, 'flex');
    $('createPlName').value = '  Road trip ';
    $('createPlBtn').click();
    await settle();
    assert.equal($('createPlaylistModal').style.display, 'none');
    const posts = catalogue.requests.filter((r) => r.method === 'POST');
    assert.deepEqual(
      posts.map((r) => r.body.name),
      ['Road trip'],
    );
  });

  test('a click inside a dialog box keeps it open; a click on the dark area closes it', () => {
    const dialog = $('createPlaylistModal');
    dialog.style.display = 'flex';
    dialog.querySelector('.modal').click();
    assert.equal(dialog.style.display, 'flex');
    dialog.click();
    assert.equal(dialog.style.display, 'none');
  });
});
