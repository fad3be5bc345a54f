/* only
 * comments
 */

// and a line comment
