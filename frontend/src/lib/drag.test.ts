import { describe, expect, test } from 'vitest';
import { ThresholdDrag } from './drag';

function run(moves: [number, number][]) {
  const events: string[] = [];
  const drag = new ThresholdDrag(4, {
    start: () => events.push('start'),
    move: (p) => events.push(`move ${p.x},${p.y}`),
    end: () => events.push('end'),
  });
  drag.press({ x: 10, y: 10 });
  for (const [x, y] of moves) drag.move({ x, y });
  const moved = drag.release({ x: 0, y: 0 });
  return { events, moved };
}

describe('drag threshold', () => {
  test.each([
    ['3 px is still a click', [[13, 10]], false, []],
    ['a wobble under 4 px in both axes', [[12, 12], [11, 13]], false, []],
    ['4 px starts the drag', [[10, 14]], true, ['start', 'move 10,14', 'end']],
    ['once started, coming back keeps dragging', [[15, 10], [11, 10]], true, ['start', 'move 15,10', 'move 11,10', 'end']],
  ] as [string, [number, number][], boolean, string[]][])('%s', (_, moves, moved, events) => {
    expect(run(moves)).toEqual({ moved, events });
  });

  test('moves without a press do nothing', () => {
    const events: string[] = [];
    const drag = new ThresholdDrag(4, { move: () => events.push('move'), end: () => events.push('end') });
    drag.move({ x: 50, y: 50 });
    expect(drag.release({ x: 50, y: 50 })).toBe(false);
    expect(events).toEqual([]);
  });
});
