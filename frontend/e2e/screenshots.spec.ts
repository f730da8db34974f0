// Pictures of the editor kit for a person to look at: RVH_SHOTS=<folder> takes them, else skipped.
import { expect, test } from './host';

const folder = process.env.RVH_SHOTS;

const shots: [string, string][] = [
  ['frame-error', 'control=frame&banner=error'],
  ['frame-issues', 'control=frame&banner=issues'],
  ['frame-warnings', 'control=frame&banner=warnings'],
  ['rows-table', 'control=rows&n=4&width=900'],
  ['rows-cards', 'control=rows&n=3&width=420&folded=1'],
  ['fields', 'control=fields'],
  ['links', 'control=links'],
];

for (const theme of ['dark', 'light']) {
  test(`pictures in the ${theme} theme`, async ({ page, host }) => {
    test.skip(!folder, 'RVH_SHOTS is not set');
    await page.goto(host.url);
    for (const [name, query] of shots) {
      await page.goto(`${host.origin}/harness.html?${query}&theme=${theme}`);
      await expect(page.getByTestId('state')).toBeVisible();
      await page.screenshot({ path: `${folder}/${name}-${theme}.png`, fullPage: true });
    }
  });
}
