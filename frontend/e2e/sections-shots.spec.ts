// Pictures of the Posters, Imported data, Import profiles, Links of works, Organize and Duplicates
// sections, in the dark and the light theme, over a small library made through the commands.
import { expect, test } from './host';
import { anyId, call, editionId, saveEdition, saveWork, workId } from './work-fixture';

for (const theme of ['dark', 'light'] as const) {
  test(`settings sections pictures in the ${theme} theme`, async ({ page, host }, info) => {
    const shot = (name: string) => page.screenshot({ path: info.outputPath(`${theme}-${name}.png`), fullPage: true });
    await page.goto(host.url);
    await call(page, 'set_theme', { theme });
    const category = (n: number, name: string, parentId: string | null, position: number) =>
      call(page, 'save_category', { category: { id: anyId(0xca70, n), name, parentId, position, createdAt: 0, updatedAt: 0 } });
    await category(1, 'Films', null, 0);
    await category(2, 'Noir', anyId(0xca70, 1), 0);
    await category(3, 'Séries', null, 1);
    await call(page, 'save_genre', { genre: { id: anyId(0x6e00, 1), name: 'Drama', createdAt: 0, updatedAt: 0 } });
    await call(page, 'save_tag', { tag: { id: anyId(0x7a90, 1), name: 'Criterion', color: null, createdAt: 0, updatedAt: 0 } });
    await saveWork(page, { id: workId(1), title: 'The Killers', year: 1946, extra: { categoryId: anyId(0xca70, 2), genreIds: [anyId(0x6e00, 1)] } });
    await saveWork(page, { id: workId(2), title: 'The Killers', year: 1946 });
    await saveEdition(page, { id: editionId(1), work: workId(1), medium: 'Blu-ray', extra: { publisher: 'Arrow', eanUpc: '5027035012345' } });
    await saveEdition(page, { id: editionId(2), work: workId(2), medium: 'DVD', extra: { publisher: 'Criterion', eanUpc: '5027035012345' } });
    const config = (await call<{ import: Record<string, unknown> }>(page, 'get_library_config', {})).import;
    await call(page, 'set_import_config', {
      import: {
        ...config,
        language: 'de-DE',
        profiles: [{ id: 'p1', name: 'Anime', kind: 'series', sources: ['tmdb', 'anidb'], firsts: [{ field: 'overview', source: 'anidb' }] }],
      },
    });
    await page.goto(host.url);
    await expect(page.locator('html')).toHaveAttribute('data-theme', theme);
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();

    await page.locator('[data-section="posters"]').click();
    await page.getByRole('checkbox', { name: 'Lent' }).waitFor();
    await shot('posters');
    await page.locator('[data-section="importedData"]').click();
    await page.locator('#cast-limit').waitFor();
    await shot('imported-data');
    await page.locator('[data-section="profiles"]').click();
    await page.getByRole('button', { name: 'Edit' }).click();
    await shot('profiles');
    await page.locator('[data-section="links"]').click();
    await page.getByRole('combobox', { name: 'Add a site…' }).focus();
    await page.keyboard.press('ArrowDown');
    await shot('links');
    await page.locator('[data-section="organize"]').click();
    await expect(page.locator('[data-list="publishers"] li')).toHaveCount(2);
    await shot('organize');
    await page.locator('[data-section="duplicates"]').click();
    await page.getByRole('button', { name: 'Find possible duplicates' }).click();
    await expect(page.getByRole('heading', { name: '1 group of movies' })).toBeVisible();
    await shot('duplicates');
    await page.getByRole('button', { name: 'Merge…' }).click();
    await shot('merge');
  });
}
