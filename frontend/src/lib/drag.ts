// A pointer drag that only starts once the pointer has moved past a threshold, so a press that
// wobbles by a pixel or two stays a click.
export interface Point {
  x: number;
  y: number;
}

export interface DragCallbacks {
  start?(at: Point): void;
  move(at: Point): void;
  end(at: Point): void;
  cancel?(): void;
}

export class ThresholdDrag {
  private origin: Point | null = null;
  private dragging = false;

  constructor(
    private readonly threshold: number,
    private readonly callbacks: DragCallbacks,
  ) {}

  get active(): boolean {
    return this.dragging;
  }

  press(at: Point): void {
    this.origin = at;
    this.dragging = false;
  }

  move(at: Point): void {
    if (!this.origin) return;
    if (!this.dragging) {
      // Once past the threshold the distance is not tested again.
      if (Math.hypot(at.x - this.origin.x, at.y - this.origin.y) < this.threshold) return;
      this.dragging = true;
      this.callbacks.start?.(this.origin);
    }
    this.callbacks.move(at);
  }

  release(at: Point): boolean {
    const moved = this.dragging;
    if (moved) this.callbacks.end(at);
    this.origin = null;
    this.dragging = false;
    return moved;
  }

  cancel(): void {
    if (this.dragging) this.callbacks.cancel?.();
    this.origin = null;
    this.dragging = false;
  }
}

// Wires a ThresholdDrag to an element's pointer events, capturing the pointer for the drag; the
// drag is made at each press. Returns the function that unwires it.
export function pointerDrag(node: HTMLElement, drag: () => ThresholdDrag): () => void {
  let current: ThresholdDrag | null = null;
  const at = (e: PointerEvent): Point => ({ x: e.clientX, y: e.clientY });
  const down = (e: PointerEvent) => {
    if (e.button !== 0) return;
    current = drag();
    current.press(at(e));
    node.setPointerCapture?.(e.pointerId);
  };
  const move = (e: PointerEvent) => current?.move(at(e));
  const up = (e: PointerEvent) => {
    current?.release(at(e));
    current = null;
  };
  const cancel = () => {
    current?.cancel();
    current = null;
  };
  node.addEventListener('pointerdown', down);
  node.addEventListener('pointermove', move);
  node.addEventListener('pointerup', up);
  node.addEventListener('pointercancel', cancel);
  return () => {
    node.removeEventListener('pointerdown', down);
    node.removeEventListener('pointermove', move);
    node.removeEventListener('pointerup', up);
    node.removeEventListener('pointercancel', cancel);
  };
}
