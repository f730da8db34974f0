// Pictures of each welcome step, and of Settings → General, About and Backup, in the four themes.
import { expect, test } from './host';

test.use({ hostEnv: { RVH_FIRST_RUN: '1', LANG: 'fr_FR.UTF-8', LC_ALL: '', LC_MESSAGES: '' } });

for (const theme of ['dark', 'light', 'wood', 'darkwood'] as const) {
  test(`welcome and settings pictures in the ${theme} theme`, async ({ page, host }, info) => {
    const shot = (name: string) => page.screenshot({ path: info.outputPath(`${theme}-${name}.png`) });
    await page.goto(host.url);
    const welcome = page.getByRole('dialog').filter({ has: page.locator('#welcome-title') });
    await welcome.getByLabel('Theme').selectOption(theme);
    await expect(page.locator('html')).toHaveAttribute('data-theme', theme);
    for (const step of ['start', 'library', 'data', 'links', 'updates', 'begin']) {
      await expect(welcome).toHaveAttribute('data-step', step);
      await expect(welcome.locator('fieldset.frame')).toBeEnabled();
      await shot(`welcome-${step}`);
      if (step !== 'begin') await welcome.getByRole('button', { name: 'Skip', exact: true }).click();
    }
    await welcome.getByRole('button', { name: 'Close the welcome' }).click();
    await expect(welcome).toHaveCount(0);
    await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
    await page.locator('#main-title').waitFor();
    await shot('general');
    await page.locator('[data-section="about"]').click();
    await expect(page.getByTestId('about-version')).toBeVisible();
    await shot('about');
    await page.locator('[data-section="backup"]').click();
    await page.getByRole('button', { name: 'Create a backup…' }).waitFor();
    await shot('backup');
  });
}
