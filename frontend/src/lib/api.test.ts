import { beforeEach, describe, expect, test, vi } from 'vitest';

const sent: { cmd: string; args: unknown; headers?: unknown }[] = [];
vi.mock('./transport', () => ({
  invoke: async (cmd: string, args: unknown) => {
    sent.push({ cmd, args });
    return null;
  },
  invokeBytes: async (cmd: string, body: unknown, headers: unknown) => {
    sent.push({ cmd, args: body, headers });
    return null;
  },
}));

const { api, commandArgs, memberName } = await import('./api');
const { commandTable } = await import('./commands.generated');

beforeEach(() => {
  sent.length = 0;
});

describe('api', () => {
  test('one member per command of the dispatcher, in lower camel case, none clashing', () => {
    const names = Object.keys(commandTable);
    expect(names).toHaveLength(151);
    const members = names.map(memberName);
    expect(new Set(members).size).toBe(151);
    for (const m of members) expect(typeof (api as unknown as Record<string, unknown>)[m]).toBe('function');
    expect(Object.keys(api).sort()).toEqual([...members].sort());
    expect(memberName('log_frontend_error')).toBe('logFrontendError');
    expect(memberName('set_subcategories_in_parent')).toBe('setSubcategoriesInParent');
  });

  test('every key is sent, an optional one left out as null, nothing else', async () => {
    await api.getSettings();
    await api.logFrontendError({ message: 'boom' });
    await api.libraryItems({ ids: ['a'], titleLanguage: 'en' });
    await api.setArtworkCrop({ id: 'x', crop: null });
    await api.setTheme({ theme: 'wood', stray: 1 } as unknown as { theme: 'wood' });
    expect(sent).toEqual([
      { cmd: 'get_settings', args: {} },
      { cmd: 'log_frontend_error', args: { message: 'boom', source: null } },
      { cmd: 'library_items', args: { ids: ['a'], titleLanguage: 'en', search: null } },
      { cmd: 'set_artwork_crop', args: { id: 'x', crop: null } },
      { cmd: 'set_theme', args: { theme: 'wood' } },
    ]);
    expect(commandArgs('source_search', { source: 's', query: 'q', kind: 'tv' })).toEqual({
      source: 's',
      query: 'q',
      year: null,
      kind: 'tv',
      language: null,
    });
  });

  test('the image bytes go as the body, owner and role as headers', async () => {
    const image = new Uint8Array([0xff, 0xd8]);
    await api.importArtworkBytes({ image, owner: { work: 'w1' }, role: 'poster' });
    expect(sent).toEqual([{ cmd: 'import_artwork_bytes', args: image, headers: { owner: '{"work":"w1"}', role: 'poster' } }]);
  });
});
