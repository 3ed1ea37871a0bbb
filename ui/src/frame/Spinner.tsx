/** A turning loading mark of `size` pixels. */
export function Spinner({ size = 20 }: { size?: number }) {
  return <div className="spinner" style={{ width: size, height: size }} role="status" aria-label="Loading" />;
}
