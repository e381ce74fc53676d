-- The schema the catalog tests read: two databases with tables, a view,
-- keys of one and two columns, unique and plain indexes, foreign keys with
-- every rule InnoDB keeps, a table without keys, and names with awkward
-- characters.
SET FOREIGN_KEY_CHECKS=0;
DROP DATABASE IF EXISTS `kor cat-2`;
DROP DATABASE IF EXISTS kor_cat1;
DROP DATABASE IF EXISTS kor_catxx;
CREATE DATABASE kor_cat1 CHARACTER SET utf8mb4;
CREATE DATABASE `kor cat-2` CHARACTER SET utf8mb4;
CREATE DATABASE kor_catxx CHARACTER SET utf8mb4;
USE kor_cat1;
CREATE TABLE parent (
  id INT NOT NULL PRIMARY KEY,
  code VARCHAR(10) NOT NULL,
  name VARCHAR(30) NOT NULL DEFAULT 'none' COMMENT 'display name',
  price DECIMAL(10,2),
  note TEXT,
  UNIQUE KEY uq_code (code),
  KEY idx_name (name DESC)
) ENGINE=InnoDB;
CREATE TABLE pk2 (
  a INT NOT NULL,
  b VARCHAR(5) NOT NULL,
  c DATE,
  t TIME,
  PRIMARY KEY (b, a)
) ENGINE=InnoDB;
CREATE TABLE child (
  id INT NOT NULL PRIMARY KEY,
  pid INT,
  pa INT,
  pb VARCHAR(5),
  ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  big BIGINT UNSIGNED,
  CONSTRAINT fk_parent FOREIGN KEY (pid) REFERENCES parent (id) ON DELETE CASCADE ON UPDATE SET NULL,
  CONSTRAINT fk_pk2 FOREIGN KEY (pb, pa) REFERENCES pk2 (b, a) ON DELETE RESTRICT ON UPDATE NO ACTION
) ENGINE=InnoDB;
CREATE TABLE child2 (
  id INT NOT NULL PRIMARY KEY,
  pid INT,
  CONSTRAINT fk_child2 FOREIGN KEY (pid) REFERENCES parent (id) ON DELETE SET NULL ON UPDATE CASCADE
) ENGINE=InnoDB;
CREATE TABLE nokeys (x INT, y CHAR(3), d DOUBLE, f FLOAT, bl BLOB, e ENUM('a','b')) ENGINE=InnoDB;
CREATE TABLE a_b (id INT) ENGINE=InnoDB;
CREATE TABLE axb (id INT) ENGINE=InnoDB;
CREATE TABLE `it's` (`col'q` INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE `back``tick` (`c``1` INT, UNIQUE KEY `u``k` (`c``1`)) ENGINE=InnoDB;
CREATE TABLE `da-sh sp ace` (`a b` INT) ENGINE=InnoDB;
CREATE TABLE `pct%` (`p%` INT) ENGINE=InnoDB;
CREATE TABLE `ünï` (`çol` VARCHAR(4)) ENGINE=InnoDB;
CREATE TABLE `back\slash` (`x\y` INT) ENGINE=InnoDB;
CREATE VIEW v_parent AS SELECT id, name FROM parent;
USE `kor cat-2`;
CREATE TABLE other (
  id INT NOT NULL PRIMARY KEY,
  pid INT,
  CONSTRAINT `fk other` FOREIGN KEY (pid) REFERENCES kor_cat1.parent (id)
) ENGINE=InnoDB;
CREATE VIEW `v'2` AS SELECT id FROM other;
USE kor_catxx;
CREATE TABLE only_here (id INT) ENGINE=InnoDB;
SET FOREIGN_KEY_CHECKS=1;
