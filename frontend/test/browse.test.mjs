// The Browse view's pure parts: the history entry of a list with its sort and
// filters and the catalogue request it makes, the release type names, an
// album's disc sections, and which rows of a windowed list are drawn.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  browseEntryId,
  browseRequestPath,
  browseViewOfEntry,
  discHeading,
  discSections,
  releaseTypeName,
  withFilters,
} from '../public/scripts/pages/browse-data.js';
import { visibleRange } from '../public/scripts/ui/windowed-list.js';

describe('a list as a history entry', () => {
  test('entry ids: filters kept in one order, empty and foreign ones dropped, the default sort left out', () => {
    const cases = [
      [
        { list: 'albums', type: 'ep', sort: 'year', genre: 'Hip-Hop/Rap & Soul' },
        'albums?sort=year&genre=Hip-Hop%2FRap+%26+Soul&type=ep',
      ],
      [{ list: 'albums', sort: 'name', yearFrom: ' ', yearTo: '1999' }, 'albums?yearTo=1999'],
      [{ list: 'recent', sort: 'year', genre: 'Jazz' }, 'recent?genre=Jazz'],
      [{ list: 'artists', letter: 'Q', genre: 'Jazz' }, 'artists?letter=Q'],
      [{ list: 'genres', type: 'ep' }, 'genres'],
      [{ list: 'playlists' }, 'artists'],
      [null, 'artists'],
    ];
    for (const [view, id] of cases) {
      assert.equal(browseEntryId(view), id, JSON.stringify(view));
      assert.equal(browseEntryId(browseViewOfEntry(id)), id, `${id} reads back as itself`);
    }
  });

  test('a changed filter replaces or removes one value and keeps the others', () => {
    const view = browseViewOfEntry('albums?sort=year&genre=Rock&type=ep');
    assert.deepEqual(withFilters(view, { genre: '', yearFrom: '1990' }), {
      list: 'albums',
      sort: 'year',
      yearFrom: '1990',
      type: 'ep',
    });
    assert.deepEqual(withFilters(view, { sort: 'name' }), {
      list: 'albums',
      genre: 'Rock',
      type: 'ep',
    });
  });

  test('requests: the list path with its filters, a cursor and the page size; the letter is not sent', () => {
    const cases = [
      [
        { list: 'albums', sort: 'added', genre: 'R&B' },
        {},
        '/api/browse/albums?sort=added&genre=R%26B&limit=100',
      ],
      [
        { list: 'recent', type: 'single' },
        { cursor: 'abc=', limit: 5 },
        '/api/browse/recent?type=single&cursor=abc%3D&limit=5',
      ],
      [{ list: 'artists', letter: 'M' }, {}, '/api/browse/artists?limit=100'],
      [{ list: 'genres' }, { limit: 200 }, '/api/browse/genres?limit=200'],
    ];
    for (const [view, options, path] of cases) assert.equal(browseRequestPath(view, options), path);
  });
});

describe('release details', () => {
  test('type names; an unknown or missing type reads as an album', () => {
    const cases = [
      ['album', 'Album'],
      ['ep', 'EP'],
      ['SINGLE', 'Single'],
      ['compilation', 'Compilation'],
      ['live', 'Album'],
      [undefined, 'Album'],
    ];
    for (const [type, name] of cases) assert.equal(releaseTypeName(type), name, String(type));
  });

  test('disc sections: one per disc with its subtitle; none for one disc', () => {
    const cases = [
      ['one disc', [{ disc: 1 }, { disc: 1 }], []],
      ['no disc numbers', [{}, { disc: null }], []],
      [
        'two discs, the subtitle on a later track',
        [{ disc: 1 }, { disc: 1 }, { disc: 2 }, { disc: 2, discSubtitle: ' Live ' }],
        [
          { disc: 1, subtitle: '', positions: [0, 1] },
          { disc: 2, subtitle: 'Live', positions: [2, 3] },
        ],
      ],
      [
        'a missing disc number counts as the first disc',
        [{ disc: 0 }, { disc: 3, discSubtitle: 'Bonus' }],
        [
          { disc: 1, subtitle: '', positions: [0] },
          { disc: 3, subtitle: 'Bonus', positions: [1] },
        ],
      ],
    ];
    for (const [name, tracks, sections] of cases)
      assert.deepEqual(discSections(tracks), sections, name);
    assert.deepEqual(
      discSections([{ disc: 1 }, { disc: 2, discSubtitle: 'Live' }]).map(discHeading),
      ['Disc 1', 'Disc 2: Live'],
    );
  });
});

describe('windowed rows', () => {
  test('the visible rows and a margin either side, within the list', () => {
    const base = { viewport: 640, rowHeight: 64, overscan: 2 };
    const cases = [
      ['at the top', { offset: 0, count: 1000 }, { first: 0, end: 12 }],
      ['the list further down the scroller', { offset: -300, count: 1000 }, { first: 0, end: 8 }],
      ['the list below the screen', { offset: -900, count: 1000 }, { first: 0, end: 2 }],
      ['in the middle', { offset: 64 * 500 + 10, count: 1000 }, { first: 498, end: 513 }],
      ['at the end', { offset: 64 * 995, count: 1000 }, { first: 993, end: 1000 }],
      ['scrolled past a shorter list', { offset: 64 * 50, count: 20 }, { first: 20, end: 20 }],
      ['an empty list', { offset: 0, count: 0 }, { first: 0, end: 0 }],
    ];
    for (const [name, at, range] of cases)
      assert.deepEqual(visibleRange({ ...base, ...at }), range, name);
  });
});
